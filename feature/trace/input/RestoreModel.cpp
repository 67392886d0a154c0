/*
 * Doubles the size of an image by running its colours through a model that enlarges four times and
 * then halving the result. predict() checks the size, gets the model, splits the pixels into
 * straight colour planes and fills the colours under transparent pixels before the model sees
 * them. The answer's shape and strides are checked before its channels are copied out and reduced.
 * Alpha bypasses the model and is resized separately, then everything is interleaved again.
 * Loading and predicting have separate locks, so callers share one model while their pixel work
 * overlaps.
 */
#include "trace/input/RestoreModel.h"

#include <qfloat16.h>

#include <QStringList>
#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "shell/Log.h"
#include "trace/input/ClassicalRestoreBackend.h"
#include "trace/input/VisionLibrary.h"

namespace {

constexpr int kFillPasses = 6;

// "[1, 3, 64, 64]"
QString listText(const std::vector<qint64>& values) {
    QStringList parts;
    for (const qint64 value : values) parts << QString::number(value);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The result is rounded to the nearest byte: 0.5 gives 127.5 and so 128.
uchar toByte(float value) {
    // Values out of range (and values that are no number) are clamped.
    const float clamped = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    return uchar(std::lround(clamped * 255.0f));
}

// Straight colours from premultiplied ones, in place.
void unpremultiply(uchar* bytes, size_t pixels) {
    // Adding half of alpha rounds to nearest: colour 50 at alpha 100 gives (12750 + 50) / 100 =
    // 128. The limit of 255 catches a colour larger than its alpha, and alpha 0 gives black.
    for (size_t i = 0; i < pixels; ++i, bytes += 4) {
        const unsigned alpha = bytes[3];
        for (int c = 0; c < 3; ++c)
            bytes[c] = alpha == 0 ? 0 : uchar(std::min(255u, (bytes[c] * 255u + alpha / 2) / alpha));
    }
}

// The reverse of unpremultiply(), also rounded: 128 at alpha 100 gives 12927 / 255 = 50. No result
// exceeds its alpha.
void premultiply(uchar* bytes, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, bytes += 4) {
        const unsigned alpha = bytes[3];
        for (int c = 0; c < 3; ++c) bytes[c] = uchar((bytes[c] * alpha + 127) / 255);
    }
}

// Element offset + count * stride without overflow; false when it overflows
// or goes negative.
bool advance(qint64& offset, qint64 count, qint64 stride) {
    // `offset` may already have been overwritten when this returns false, so a caller must not go
    // on using it.
    qint64 step = 0;
    return !qMulOverflow(count, stride, &step) && !qAddOverflow(offset, step, &offset) && offset >= 0;
}

}  // namespace

// The message carries the number of the kind, so reordering Kind changes the text shown; the
// detail in m_text is not part of it.
RestoreModel::Failure::Failure(Kind kind, const QString& text)
    : PipelineError(QStringLiteral("The operation couldn’t be completed. (RestoreModel.Failure error %1.)")
                        .arg(int(kind))),
      m_kind(kind),
      m_text(text) {}

RestoreModel::RestoreModel(Loader loader) : m_loader(std::move(loader)) {}

RestoreModel& RestoreModel::shared() {
    static RestoreModel model(&RestoreModel::loadModel);
    return model;
}

std::unique_ptr<RestoreBackend> RestoreModel::loadModel() {
    // The built-in restorer runs on the image processing module.
    if (!VisionLibrary::api()) throw Failure::modelMissing();
    return std::make_unique<ClassicalRestoreBackend>();
}

bool RestoreModel::accepts(int width, int height) {
    return std::max(width, height) <= maxSide && std::min(width, height) >= minSide;
}

RestoreBackend& RestoreModel::loadedModel() {
    // Held during the load, so threads arriving together wait for the one attempt and share its
    // outcome. The returned reference stays valid as long as this object, since m_model is not
    // replaced once set.
    std::lock_guard lock(m_loadLock);
    if (m_loaded) {
        if (m_model) return *m_model;
        std::rethrow_exception(m_loadError);
    }
    // Set before the attempt, so that a failure counts as the one load too.
    m_loaded = true;
    try {
        // An empty loader and a loader that returns null both end as modelMissing.
        std::unique_ptr<RestoreBackend> model = m_loader ? m_loader() : nullptr;
        if (!model) throw Failure::modelMissing();
        m_model = std::move(model);
        return *m_model;
    } catch (...) {
        m_loadError = std::current_exception();
        qCCritical(Log::vectorizer(), "restore model failed to load: %s",
                   qUtf8Printable(describeError(m_loadError, QStringLiteral("unknown error"))));
        throw;
    }
}

std::optional<TraceInput> RestoreModel::predict(const TraceInput& input) {
    input.requireMatchingPixels();
    const int w = input.width();
    const int h = input.height();
    if (!accepts(w, h)) return std::nullopt;
    RestoreBackend& model = loadedModel();
    const vision::Api* routines = VisionLibrary::api();
    // The resizes below need these routines whichever backend the loader made.
    if (!routines) throw Failure::imageProcessing();

    const size_t n = size_t(w) * size_t(h);
    const bool premultiplied = input.premultiplied();
    QByteArray straight = input.rgba();
    // data() detaches the byte array, so the input keeps its own pixels.
    if (premultiplied) unpremultiply(reinterpret_cast<uchar*>(straight.data()), n);
    const auto* source = reinterpret_cast<const uchar*>(straight.constData());

    std::vector<uchar> red(n), green(n), blue(n), alpha(n);
    for (size_t i = 0; i < n; ++i) {
        red[i] = source[4 * i];
        green[i] = source[4 * i + 1];
        blue[i] = source[4 * i + 2];
        alpha[i] = source[4 * i + 3];
    }
    // Releases the interleaved copy before the larger buffers are allocated; `source` is no longer
    // valid after this.
    straight = QByteArray();
    // Colours under alpha 0 are black after unpremultiply(); filling them first keeps that black
    // from lying right beside visible edges in what the model reads.
    fillTransparentColors(red.data(), green.data(), blue.data(), alpha.data(), w, h);

    RestoreTensor image;
    try {
        image = model.makeInputArray({1, 3, h, w});
    } catch (const PipelineError&) {
        // Pipeline errors of the backend pass through unchanged; other standard exceptions, such
        // as the length_error of packed(), become imageProcessing.
        throw;
    } catch (const std::exception&) {
        throw Failure::imageProcessing();
    }
    // The planes are written below as one unbroken run of floats, so padded rows or planes would
    // put values in the wrong place. For 64 x 48 the strides must be [9216, 3072, 64, 1].
    const std::vector<qint64> packedStrides{qint64(3 * n), qint64(n), w, 1};
    if (image.strides != packedStrides)
        throw Failure::unexpectedOutput(QStringLiteral("input layout ") + listText(image.strides));
    if (image.type != RestoreElementType::float32 || image.elementCount() < qint64(3 * n))
        throw Failure::imageProcessing();
    auto* values = reinterpret_cast<float*>(image.data.data());
    for (const std::vector<uchar>* plane : {&red, &green, &blue}) {
        for (size_t i = 0; i < n; ++i) values[i] = float((*plane)[i]) / 255.0f;
        values += n;
    }

    RestoreFeatures inputs;
    inputs.emplace(QStringLiteral("image"), RestoreFeature{true, std::move(image)});
    RestoreFeatures outputs;
    {
        // Covers the model call alone; the outputs belong to this call and are read without the
        // lock.
        std::lock_guard lock(m_predictLock);
        outputs = model.predict(inputs);
    }
    inputs.clear();

    const auto restored = outputs.find(QStringLiteral("restored"));
    if (restored == outputs.end() || !restored->second.isMultiArray)
        throw Failure::unexpectedOutput(QStringLiteral("no `restored` output"));
    const RestoreTensor& output = restored->second.array;
    // copyOutputChannel() looks only at strides and buffer length, so the shape has to be settled
    // here.
    const std::vector<qint64> expectedShape{1, 3, qint64(4) * h, qint64(4) * w};
    if (output.shape != expectedShape)
        throw Failure::unexpectedOutput(QStringLiteral("output shape ") + listText(output.shape));

    // The 4x output comes down to 2x one channel at a time through one
    // reused pair of float planes.
    const int outWidth = 2 * w;
    const int outHeight = 2 * h;
    const size_t outCount = 4 * n;
    // The largest accepted input, 1024 x 1024, needs 64 MiB for this plane, which is why the
    // channels take turns in it.
    std::vector<float> large(16 * n);
    std::vector<float> reduced(outCount);
    std::vector<uchar> planes[4];
    for (int c = 0; c < 3; ++c) {
        copyOutputChannel(c, output, large.data(), 4 * w, 4 * h);
        const vision::FloatPlane from{large.data(), 4 * w, 4 * h, size_t(4 * w) * sizeof(float)};
        const vision::FloatPlane to{reduced.data(), outWidth, outHeight, size_t(outWidth) * sizeof(float)};
        // The routine answers with a text that is empty on success.
        if (!routines->resizeFloat(from, to, vision::Interpolation::area).isEmpty())
            throw Failure::imageProcessing();
        planes[c].resize(outCount);
        std::transform(reduced.begin(), reduced.end(), planes[c].begin(), toByte);
    }
    // Frees the model's answer before the final image is built. `restored` and `output` point into
    // it and must not be used from here on.
    outputs.clear();
    large = {};
    reduced = {};

    // An opaque image skips the resize and keeps an alpha of exactly 255.
    if (std::all_of(alpha.begin(), alpha.end(), [](uchar a) { return a == 255; })) {
        planes[3].assign(outCount, 255);
    } else {
        planes[3].resize(outCount);
        const vision::BytePlane from{alpha.data(), w, h, size_t(w), 1};
        const vision::BytePlane to{planes[3].data(), outWidth, outHeight, size_t(outWidth), 1};
        if (!routines->resizeBytes(from, to, vision::Interpolation::cubic).isEmpty())
            throw Failure::imageProcessing();
    }

    QByteArray bytes(qsizetype(outCount * 4), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (size_t i = 0; i < outCount; ++i)
        for (int c = 0; c < 4; ++c) out[4 * i + size_t(c)] = planes[c][i];
    // Uses the resized alpha, so each colour fits the alpha stored beside it.
    if (premultiplied) premultiply(out, outCount);
    return TraceInput(std::move(bytes), outWidth, outHeight, premultiplied);
}

void RestoreModel::fillTransparentColors(uchar* red, uchar* green, uchar* blue, const uchar* alpha, int width,
                                         int height) {
    if (width < 1 || height < 1) return;
    const size_t w = size_t(width);
    const size_t h = size_t(height);
    const size_t n = w * h;
    std::vector<uchar> settled(n);
    size_t unsettled = 0;
    for (size_t i = 0; i < n; ++i) {
        settled[i] = alpha[i] != 0;
        if (!settled[i]) ++unsettled;
    }
    // Without transparent pixels there is nothing to fill, and without settled ones there is no
    // colour to spread.
    if (unsettled == 0 || unsettled == n) return;

    struct Note {
        size_t index;
        uchar r, g, b;
    };
    std::vector<Note> notes;
    // Each pass spreads colour by one pixel. In a row with red 200 and alpha 255, 0, 0, the second
    // pixel gets 200 in the first pass and the third in the second. Pixels not reached after the
    // last pass keep their colour.
    for (int pass = 0; pass < kFillPasses; ++pass) {
        notes.clear();
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const size_t index = y * w + x;
                if (settled[index]) continue;
                unsigned sums[3] = {0, 0, 0};
                unsigned count = 0;
                // The window is cut off at the borders; testing y > 0 first keeps the unsigned
                // subtraction from wrapping around.
                for (size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, h - 1); ++ny)
                    for (size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, w - 1); ++nx) {
                        const size_t neighbour = ny * w + nx;
                        if (!settled[neighbour]) continue;
                        sums[0] += red[neighbour];
                        sums[1] += green[neighbour];
                        sums[2] += blue[neighbour];
                        ++count;
                    }
                // The mean is rounded down: neighbours 10 and 13 give 11.
                if (count > 0)
                    notes.push_back(
                        {index, uchar(sums[0] / count), uchar(sums[1] / count), uchar(sums[2] / count)});
            }
        // While unsettled pixels remain, at least one touches a settled one, so an empty list
        // means all are filled.
        if (notes.empty()) return;
        // Written only after the pass, so a pass reads what was settled before it.
        for (const Note& note : notes) {
            red[note.index] = note.r;
            green[note.index] = note.g;
            blue[note.index] = note.b;
            settled[note.index] = 1;
        }
    }
}

void RestoreModel::copyOutputChannel(int channel, const RestoreTensor& output, float* destination, int width,
                                     int height) {
    const auto badStrides = [&] {
        return Failure::unexpectedOutput(QStringLiteral("output strides ") + listText(output.strides));
    };
    const std::vector<qint64>& s = output.strides;
    // Rows may be padded, but the elements of a row must be adjacent, because whole rows are
    // copied at once.
    if (s.size() != 4 || s[3] != 1 || s[2] < width) throw badStrides();
    if (output.type != RestoreElementType::float32 && output.type != RestoreElementType::float16)
        throw Failure::unexpectedOutput(QStringLiteral("output type ") + QString::number(int(output.type)));

    // Every element read must lie inside the buffer.
    qint64 start = 0;
    qint64 end = 0;
    // `end` is one past the last element read. For channel 2 of a packed 256 x 192 output, start
    // is 2 * 49152 = 98304 and end is 98304 + 191 * 256 + 256 = 147456, exactly the three planes.
    // Rows do not run backwards, since s[2] is at least the width, so checking the last row covers
    // those before it.
    if (!advance(start, channel, s[1])) throw badStrides();
    end = start;
    if (height < 1 || width < 1 || !advance(end, height - 1, s[2]) || !advance(end, width, 1) ||
        end > output.elementCount())
        throw badStrides();

    const size_t rowLength = size_t(width);
    if (output.type == RestoreElementType::float32) {
        // `start` and the strides count elements, so they are added after the cast to the element
        // type.
        const auto* data = reinterpret_cast<const float*>(output.data.constData()) + start;
        for (int y = 0; y < height; ++y)
            std::memcpy(destination + rowLength * size_t(y), data + s[2] * y, rowLength * sizeof(float));
    } else {
        const auto* data = reinterpret_cast<const qfloat16*>(output.data.constData()) + start;
        // Half floats are widened row by row, which steps over any padding between rows and leaves
        // the destination packed.
        for (int y = 0; y < height; ++y)
            qFloatFromFloat16(destination + rowLength * size_t(y), data + s[2] * y, qsizetype(rowLength));
    }
}
