/*
 * Judges how well a picture will trace by sorting its sufficiently opaque pixels into coarse
 * colour cells and measuring how much of it the fullest cells cover. The calls that take a path
 * end in the overload that takes an image: grade() chains it to a reduced decode, and the blocking
 * overloads wait for what grade() returns. The histogram is local to each call, so concurrent
 * gradings share nothing here but the decode allowance and the pool.
 */
#include "trace/input/ImageSuitability.h"

#include <QColorSpace>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "shell/TaskPools.h"
#include "trace/errors/PipelineError.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"

namespace ImageSuitability {

namespace {

const QString kFlatReason = QStringLiteral("Flat color and clean edges. A good candidate.");

}  // namespace

QFuture<std::optional<Suitability>> grade(QThreadPool* pool, const QString& path,
                                          const ConversionSettings& settings, qint64 memoryBudget,
                                          const CancelToken& cancel) {
    // Graded in the decode's own job, once the sample is there; no grade
    // for a decode the trace refuses or the allowance skips. A decode dropped
    // at quit ends the chain cancelled, this step skipped: no onFailed here,
    // as Qt 6.4's reads a result a cancelled future does not have.
    return DecodeAllowance::shared()
        .decodeReduced(pool, path, kSampleSide, settings, memoryBudget, cancel, TaskPools::gradingPriority)
        .then([](QFuture<std::optional<QImage>> decoded) -> std::optional<Suitability> {
            std::optional<QImage> image;
            // result() rethrows what the decode stored in its future. A PipelineError becomes "no
            // grade"; any other exception passes on into the returned future.
            try {
                image = decoded.result();
            } catch (const PipelineError&) {
                return std::nullopt;
            }
            if (!image) return std::nullopt;
            return analyze(*image);
        });
}

std::optional<Suitability> analyze(const QString& path) {
    return analyze(path, ConversionSettings::defaults(), TraceMemoryBudget::systemBudget());
}

std::optional<Suitability> analyze(const QString& path, const ConversionSettings& settings,
                                   qint64 memoryBudget, const CancelToken& cancel) {
    QFuture<std::optional<Suitability>> graded =
        grade(TaskPools::userInitiated(), path, settings, memoryBudget, cancel);
    // Blocks until the chain ends. On a pool thread this could hold the very thread the decode
    // needs.
    graded.waitForFinished();
    // None too when the pool dropped the work (at quit).
    return graded.resultCount() > 0 ? graded.result() : std::nullopt;
}

Suitability analyze(const QImage& source) {
    int width = source.width();
    int height = source.height();
    const int longer = std::max(width, height);
    if (longer > kSampleSide) {
        const double scale = double(kSampleSide) / double(longer);
        // The floor of one pixel keeps thin pictures countable: 4000 x 3 gives a scale of 0.1, the
        // height rounds from 0.3 to 0 and is raised to 1.
        width = std::max(1, int(std::round(width * scale)));
        height = std::max(1, int(std::round(height * scale)));
    }

    std::vector<std::int64_t> cells(kColorCells, 0);
    std::int64_t counted = 0;
    if (width >= 1 && height >= 1 && !source.isNull()) {
        QImage sample = source;
        // Converted first, so that the cells mean the same colours whatever profile the file
        // carries. `sample` is a copy that detaches when changed, so the caller's image stays as
        // it was.
        ImageFileDecoder::convertToSRgb(sample);
        sample = std::move(sample).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // Fast scaling picks existing pixels instead of blending neighbours; blended edges would
        // add colours the artwork does not have and raise the distinct count.
        if (sample.size() != QSize(width, height))
            sample = sample.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (!sample.isNull()) {
            for (int y = 0; y < height; ++y) {
                const uchar* row = sample.constScanLine(y);
                for (int x = 0; x < width; ++x) {
                    const uchar* p = row + 4 * x;
                    const int a = p[3];
                    if (a < kMinAlpha) continue;
                    int r = p[0], g = p[1], b = p[2];
                    // Undoes the premultiplication, or a half-transparent edge would land in a
                    // darker cell than the flat area it belongs to: a stored red of 64 at alpha
                    // 128 becomes 127.
                    if (a != 255) {
                        r = std::min(255 * r / a, 255);
                        g = std::min(255 * g / a, 255);
                        b = std::min(255 * b / a, 255);
                    }
                    ++counted;
                    // The top five bits of each channel form the index: (255, 128, 0) gives 31 *
                    // 1024 + 16 * 32 + 0 = 32256. The highest possible index is 32767, just inside
                    // the table.
                    ++cells[size_t((r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3))];
                }
            }
        }
    }

    // An empty or almost transparent picture has nothing to count; returning here also keeps the
    // division for the coverage away from zero.
    if (counted < 1) return {Suitability::Grade::good, 1.0, 0, kFlatReason};

    std::int64_t distinct = 0;
    for (std::int64_t c : cells)
        if (c > 0) ++distinct;
    const auto top = cells.begin() + std::min<std::ptrdiff_t>(kTopCells, std::ssize(cells));
    // Only the largest counts need ordering. From here on a position in `cells` no longer stands
    // for a colour.
    std::partial_sort(cells.begin(), top, cells.end(), std::greater<>());
    std::int64_t topSum = 0;
    for (auto it = cells.begin(); it != top; ++it) topSum += *it;
    const double coverage = double(topSum) / double(counted);

    // The order of the tests matters: either poor test settles the grade before good is
    // considered, and good needs both of its limits met. Coverage 0.7 with 2000 distinct cells
    // passes both poor tests, misses the good limit of 1500 and ends as fair.
    if (coverage < kPoorCoverage)
        return {Suitability::Grade::poor, coverage, distinct,
                QStringLiteral(
                    "This looks like a photograph. Tracing will posterize it into thousands of shapes.")};
    if (distinct > kPoorDistinctColors)
        return {Suitability::Grade::poor, coverage, distinct,
                QStringLiteral("This has painted or photographic texture. Expect a very large file with "
                               "thousands of pieces.")};
    if (coverage >= kGoodCoverage && distinct < kGoodDistinctColors)
        return {Suitability::Grade::good, coverage, distinct, kFlatReason};
    return {Suitability::Grade::fair, coverage, distinct,
            QStringLiteral("Mostly flat color with some texture or gradients. Should trace well; expect some "
                           "extra pieces.")};
}

}  // namespace ImageSuitability
