/*
 * Cuts the detected objects out of an image by scaling its alpha with a foreground mask. Both
 * isolate overloads end in isolateNow, which has the segmenter's first observation render a float
 * mask of all its instances, passes it through maskValues to get one softened value per pixel, and
 * lets applyMask build a new TraceInput from those values. The input itself is never modified.
 * Segmentation errors become VectorizationError on the way, and resizing and blurring both go
 * through the separately loaded vision module.
 */
#include "trace/input/SubjectIsolation.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "trace/errors/VectorizationError.h"
#include "trace/input/GrabCutSegmenter.h"
#include "trace/input/VisionLibrary.h"

namespace {

[[noreturn]] void fail(const QString& message) {
    throw VectorizationError::shapewellFailed(message);
}

// Products are taken to the nearest integer, halves away from zero.
uchar scaled(uchar value, double factor) {
    // With a factor from 0 to 1 the result stays within 0 to 255: 255 at 0.5 gives 127.5 and so
    // 128.
    return uchar(std::lround(double(value) * factor));
}

}  // namespace

const ForegroundSegmenter& SubjectIsolation::defaultSegmenter() {
    // Built on first use and kept until the program exits, so the returned reference stays valid
    // for callers on different threads.
    static const GrabCutSegmenter segmenter;
    return segmenter;
}

TraceInput SubjectIsolation::isolate(const TraceInput& input, const CancelToken& cancel) {
    return isolate(input, defaultSegmenter(), cancel);
}

TraceInput SubjectIsolation::isolate(const TraceInput& input, const ForegroundSegmenter& segmenter,
                                     const CancelToken& cancel) {
    cancel.throwIfCancelled();
    return isolateNow(input, segmenter);
}

TraceInput SubjectIsolation::isolateNow(const TraceInput& input, const ForegroundSegmenter& segmenter) {
    const QImage image = input.makeImage();
    if (image.isNull()) throw VectorizationError::invalidImage();

    std::vector<std::shared_ptr<const ForegroundObservation>> observations;
    try {
        observations = segmenter.observe(image);
    } catch (const ForegroundSegmentationError& error) {
        fail(QStringLiteral("Subject detection failed: ") + error.description());
    }
    // The list may be empty or start with a null pointer; both count as no subject, like an
    // observation without instances.
    if (observations.empty() || !observations.front()) throw VectorizationError::noSubjectFound();
    const ForegroundObservation& observation = *observations.front();
    const QList<int> instances = observation.allInstances();
    if (instances.isEmpty()) throw VectorizationError::noSubjectFound();

    // Every foreground object together, not only the largest.
    ForegroundMask mask;
    try {
        mask = observation.scaledMask(instances);
    } catch (const ForegroundSegmentationError& error) {
        fail(QStringLiteral("Subject mask failed: ") + error.description());
    }
    return applyMask(maskValues(mask, input.width(), input.height()), input);
}

std::vector<float> SubjectIsolation::maskValues(const ForegroundMask& mask, int width, int height) {
    if (mask.format != ForegroundMask::Format::float32)
        fail(QStringLiteral("Subject mask came back in an unexpected format"));
    if (mask.pixels.isEmpty()) fail(QStringLiteral("Subject mask has no pixels"));

    const size_t count = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    std::vector<float> resampled(count, 0.0f);
    std::vector<float> feathered(count, 0.0f);
    // A target without pixels gives an empty result before the mask's geometry or the vision
    // module is looked at.
    if (count == 0) return feathered;

    // The buffer must really hold the rows it claims before anything reads it.
    const bool sameSize = mask.width == width && mask.height == height;
    // The last row need not be padded to the full stride: a 3 x 2 mask with 16 bytes per row needs
    // 16 + 12 = 28 bytes, not 32.
    const bool readable = mask.width >= 1 && mask.height >= 1 &&
                          mask.bytesPerRow >= qsizetype(mask.width) * qsizetype(sizeof(float)) &&
                          mask.pixels.size() >= mask.bytesPerRow * (mask.height - 1) +
                                                    qsizetype(mask.width) * qsizetype(sizeof(float));
    const QString sourceFailure = sameSize ? QStringLiteral("Subject mask copy failed")
                                           : QStringLiteral("Subject mask resample failed");
    if (!readable) fail(sourceFailure);

    const vision::FloatPlane resampledPlane{resampled.data(), width, height, size_t(width) * sizeof(float)};
    if (sameSize) {
        for (int y = 0; y < height; ++y)
            std::memcpy(resampled.data() + size_t(y) * size_t(width),
                        mask.pixels.constData() + mask.bytesPerRow * y, size_t(width) * sizeof(float));
    } else {
        const vision::Api* routines = VisionLibrary::api();
        if (!routines) fail(sourceFailure);
        const vision::FloatPlane source{reinterpret_cast<float*>(const_cast<char*>(mask.pixels.constData())),
                                        mask.width, mask.height, size_t(mask.bytesPerRow)};
        // Area averaging is used only when both sides shrink, as from 800 x 600 to 400 x 300;
        // going from 800 x 200 to 400 x 300 grows the height and takes cubic. Cubic can overshoot
        // below 0 or above 1, which applyMask absorbs.
        const auto interpolation = mask.width > width && mask.height > height ? vision::Interpolation::area
                                                                              : vision::Interpolation::cubic;
        if (!routines->resizeFloat(source, resampledPlane, interpolation).isEmpty()) fail(sourceFailure);
    }

    // The module is needed here even when the mask already had the right size. With a 3 x 3 box, a
    // straight edge of 1, 1, 0, 0 becomes 1, 2/3, 1/3, 0.
    const vision::Api* routines = VisionLibrary::api();
    const vision::FloatPlane featheredPlane{feathered.data(), width, height, size_t(width) * sizeof(float)};
    if (!routines || !routines->blur3Float(resampledPlane, featheredPlane).isEmpty())
        fail(QStringLiteral("Subject mask feathering failed"));
    return feathered;
}

TraceInput SubjectIsolation::applyMask(const std::vector<float>& values, const TraceInput& input) {
    // Must come first: it rules out negative sizes, which would wrap in the size_t product, and
    // guarantees the four bytes per pixel that the loop steps over.
    input.requireMatchingPixels();
    const size_t count = size_t(input.width()) * size_t(input.height());
    if (values.size() != count) throw std::logic_error("subject mask does not match the image size");

    // Shares the input's bytes until data() detaches them, so the writes below land in a private
    // copy.
    QByteArray bytes(input.rgba());
    auto* pixel = reinterpret_cast<uchar*>(bytes.data());
    const bool premultiplied = input.premultiplied();
    for (size_t i = 0; i < count; ++i, pixel += 4) {
        const float m = values[i];
        if (m >= 1.0f) continue;
        // A value that is no number counts as background.
        const double factor = (m > 0.0f) ? double(m) : 0.0;
        pixel[3] = scaled(pixel[3], factor);
        // Premultiplied colour has to shrink with alpha. Both use the same factor and rounding, so
        // a colour that was at most alpha remains so: (100, 50, 0, 200) at 0.5 becomes (50, 25, 0,
        // 100).
        if (premultiplied) {
            pixel[0] = scaled(pixel[0], factor);
            pixel[1] = scaled(pixel[1], factor);
            pixel[2] = scaled(pixel[2], factor);
        }
    }
    return TraceInput(std::move(bytes), input.width(), input.height(), input.premultiplied());
}
