/*
 * Checks that the picture is a packed planar float tensor, smooths it in the input's own buffer,
 * then enlarges each colour plane into a new tensor. The input's pixels are therefore overwritten
 * by a prediction. A failed check or library routine leaves through fail as a PipelineError, so no
 * partial result is returned.
 */
#include "trace/input/ClassicalRestoreBackend.h"

#include <vector>

#include "trace/errors/PipelineError.h"
#include "trace/input/VisionLibrary.h"

namespace {

// Smooths noise and compression ringing within flat areas while keeping
// edges (colour distance in 0...1 units).
constexpr int kDenoiseDiameter = 5;
constexpr double kDenoiseSigmaColour = 0.08;
constexpr double kDenoiseSigmaSpace = 2.0;
constexpr int kScale = 4;

[[noreturn]] void fail(const QString& why) {
    throw PipelineError(QStringLiteral("Restoration failed: ") + why);
}

}  // namespace

RestoreFeatures ClassicalRestoreBackend::predict(const RestoreFeatures& inputs) {
    const auto found = inputs.find(QStringLiteral("image"));
    if (found == inputs.end() || !found->second.isMultiArray) fail(QStringLiteral("no image input"));
    const RestoreTensor& image = found->second.array;
    // The limit of 2^20 a side keeps the later arithmetic in range: an enlarged side is at most
    // 2^22, which fits an int, and an enlarged plane at most 2^44 elements, which fits a qint64.
    if (image.type != RestoreElementType::float32 || image.shape.size() != 4 || image.shape[0] != 1 ||
        image.shape[1] != 3 || image.shape[2] < 1 || image.shape[3] < 1 || image.shape[2] > 1 << 20 ||
        image.shape[3] > 1 << 20)
        fail(QStringLiteral("unexpected input shape"));
    const int height = int(image.shape[2]);
    const int width = int(image.shape[3]);
    const qint64 plane = qint64(width) * height;
    // Strides count elements, not bytes: 5 wide by 2 high gives a plane of 10 and strides 30, 10,
    // 5, 1. Channels are found below by offset alone, so padding or interleaving would mix them
    // up.
    const std::vector<qint64> packed{3 * plane, plane, width, 1};
    if (image.strides != packed || image.elementCount() < 3 * plane)
        fail(QStringLiteral("unexpected input layout"));

    QString why;
    const vision::Api* routines = VisionLibrary::api(&why);
    if (!routines) fail(why);
    vision::DenoiseOptions options;
    options.diameter = kDenoiseDiameter;
    options.sigmaColour = kDenoiseSigmaColour;
    options.sigmaSpace = kDenoiseSigmaSpace;
    // Denoised in place, so that no more than the input and the result are
    // held while it is enlarged; the caller does not read its input again.
    auto* denoised = const_cast<float*>(reinterpret_cast<const float*>(image.data.constData()));
    QString error = routines->denoise(denoised, width, height, options, denoised);
    if (!error.isEmpty()) fail(error);

    RestoreTensor restored = RestoreTensor::packed(RestoreElementType::float32,
                                                   {1, 3, qint64(kScale) * height, qint64(kScale) * width});
    // Both sides grow by kScale, so a plane grows 16 times: 10 elements become 160.
    const qint64 restoredPlane = plane * kScale * kScale;
    auto* out = reinterpret_cast<float*>(restored.data.data());
    for (int c = 0; c < 3; ++c) {
        const vision::FloatPlane from{denoised + c * plane, width, height, size_t(width) * sizeof(float)};
        const vision::FloatPlane to{out + c * restoredPlane, kScale * width, kScale * height,
                                    size_t(kScale * width) * sizeof(float)};
        error = routines->resizeClamped(from, to);
        if (!error.isEmpty()) fail(QStringLiteral("resampling: ") + error);
    }
    RestoreFeatures outputs;
    outputs.emplace(QStringLiteral("restored"), RestoreFeature{true, std::move(restored)});
    return outputs;
}
