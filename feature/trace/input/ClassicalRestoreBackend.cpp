#include "trace/input/ClassicalRestoreBackend.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "trace/errors/PipelineError.h"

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
    if (image.type != RestoreElementType::float32 || image.shape.size() != 4 || image.shape[0] != 1 ||
        image.shape[1] != 3 || image.shape[2] < 1 || image.shape[3] < 1 || image.shape[2] > 1 << 20 ||
        image.shape[3] > 1 << 20)
        fail(QStringLiteral("unexpected input shape"));
    const int height = int(image.shape[2]);
    const int width = int(image.shape[3]);
    const qint64 plane = qint64(width) * height;
    const std::vector<qint64> packed{3 * plane, plane, width, 1};
    if (image.strides != packed || image.elementCount() < 3 * plane)
        fail(QStringLiteral("unexpected input layout"));

    try {
        auto* values = const_cast<float*>(reinterpret_cast<const float*>(image.data.constData()));
        std::vector<cv::Mat> channels;
        for (int c = 0; c < 3; ++c) channels.emplace_back(height, width, CV_32F, values + c * plane);
        cv::Mat colour;
        cv::merge(channels, colour);
        cv::Mat denoised;
        cv::bilateralFilter(colour, denoised, kDenoiseDiameter, kDenoiseSigmaColour, kDenoiseSigmaSpace,
                            cv::BORDER_REPLICATE);
        colour.release();
        cv::split(denoised, channels);
        denoised.release();

        RestoreTensor restored = RestoreTensor::packed(
            RestoreElementType::float32, {1, 3, qint64(kScale) * height, qint64(kScale) * width});
        const qint64 restoredPlane = plane * kScale * kScale;
        auto* out = reinterpret_cast<float*>(restored.data.data());
        for (int c = 0; c < 3; ++c) {
            cv::Mat target(kScale * height, kScale * width, CV_32F, out + c * restoredPlane);
            cv::resize(channels[size_t(c)], target, target.size(), 0, 0, cv::INTER_CUBIC);
            if (target.data != reinterpret_cast<uchar*>(out + c * restoredPlane))
                fail(QStringLiteral("resampling"));
            // The cubic kernel overshoots at edges.
            cv::min(target, 1.0, target);
            cv::max(target, 0.0, target);
        }
        RestoreFeatures outputs;
        outputs.emplace(QStringLiteral("restored"), RestoreFeature{true, std::move(restored)});
        return outputs;
    } catch (const cv::Exception& error) {
        fail(QString::fromStdString(error.err));
    }
}
