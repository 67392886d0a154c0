#include "trace/input/GrabCutSegmenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Segmenting more pixels than this on the longer side costs time and finds
// the same subject; the mask is scaled back up to the image.
constexpr int kWorkingSide = 400;
constexpr int kIterations = 5;
// Width of the frame seeded as background, as a share of the shorter side.
constexpr double kBorderBandShare = 0.02;
// Below this alpha a pixel is background for sure.
constexpr uchar kOpaqueAlpha = 128;
// A foreground region smaller than this share of the image is a speck, not
// an instance.
constexpr double kMinInstanceShare = 0.005;
constexpr int kMinInstancePixels = 16;
// The colour models need a few samples on each side.
constexpr int kMinSeedPixels = 16;

class GrabCutObservation final : public ForegroundObservation {
public:
    GrabCutObservation(cv::Mat labels, QList<int> instances, int width, int height)
        : m_labels(std::move(labels)), m_instances(std::move(instances)), m_width(width), m_height(height) {}

    QList<int> allInstances() const override { return m_instances; }

    ForegroundMask scaledMask(const QList<int>& instances) const override {
        try {
            cv::Mat working(m_labels.size(), CV_32F, cv::Scalar(0));
            for (int y = 0; y < m_labels.rows; ++y) {
                const int* labels = m_labels.ptr<int>(y);
                float* out = working.ptr<float>(y);
                for (int x = 0; x < m_labels.cols; ++x)
                    if (labels[x] > 0 && instances.contains(labels[x])) out[x] = 1.0f;
            }
            cv::Mat scaled;
            if (working.cols == m_width && working.rows == m_height) {
                scaled = working;
            } else {
                cv::resize(working, scaled, cv::Size(m_width, m_height), 0, 0, cv::INTER_LINEAR);
            }
            ForegroundMask mask;
            mask.format = ForegroundMask::Format::float32;
            mask.width = m_width;
            mask.height = m_height;
            mask.bytesPerRow = qsizetype(m_width) * qsizetype(sizeof(float));
            mask.pixels = QByteArray(mask.bytesPerRow * m_height, Qt::Uninitialized);
            for (int y = 0; y < m_height; ++y)
                std::memcpy(mask.pixels.data() + mask.bytesPerRow * y, scaled.ptr<float>(y),
                            size_t(mask.bytesPerRow));
            return mask;
        } catch (const cv::Exception& error) {
            throw ForegroundSegmentationError(QString::fromStdString(error.err));
        }
    }

private:
    cv::Mat m_labels;  // CV_32S, one region label per working pixel, 0 = background
    QList<int> m_instances;
    int m_width;
    int m_height;
};

}  // namespace

std::vector<std::shared_ptr<const ForegroundObservation>> GrabCutSegmenter::observe(
    const QImage& image) const {
    if (image.isNull()) throw ForegroundSegmentationError(QStringLiteral("The image has no pixels"));
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull()) throw ForegroundSegmentationError(QStringLiteral("The image could not be read"));

    try {
        const cv::Mat source(rgba.height(), rgba.width(), CV_8UC4, const_cast<uchar*>(rgba.constBits()),
                             size_t(rgba.bytesPerLine()));
        cv::Mat working = source;
        const int longer = std::max(rgba.width(), rgba.height());
        if (longer > kWorkingSide) {
            const double scale = double(kWorkingSide) / double(longer);
            const cv::Size size(std::max(1, int(std::lround(rgba.width() * scale))),
                                std::max(1, int(std::lround(rgba.height() * scale))));
            cv::resize(source, working, size, 0, 0, cv::INTER_AREA);
        }

        // Seeds: a frame along the edges and every transparent pixel are
        // background; the rest may be either.
        cv::Mat seeds(working.size(), CV_8U, cv::Scalar(cv::GC_PR_FGD));
        const int band =
            std::max(1, int(std::lround(std::min(working.cols, working.rows) * kBorderBandShare)));
        int background = 0;
        int undecided = 0;
        for (int y = 0; y < working.rows; ++y) {
            const uchar* pixel = working.ptr<uchar>(y);
            uchar* seed = seeds.ptr<uchar>(y);
            for (int x = 0; x < working.cols; ++x) {
                const bool frame =
                    x < band || y < band || x >= working.cols - band || y >= working.rows - band;
                if (frame || pixel[4 * x + 3] < kOpaqueAlpha) {
                    seed[x] = cv::GC_BGD;
                    ++background;
                } else {
                    ++undecided;
                }
            }
        }
        const QList<int> none;
        if (background < kMinSeedPixels || undecided < kMinSeedPixels)
            return {std::make_shared<GrabCutObservation>(cv::Mat(working.size(), CV_32S, cv::Scalar(0)), none,
                                                         rgba.width(), rgba.height())};

        cv::Mat colours;
        cv::cvtColor(working, colours, cv::COLOR_RGBA2BGR);
        cv::Mat backgroundModel;
        cv::Mat foregroundModel;
        cv::grabCut(colours, seeds, cv::Rect(), backgroundModel, foregroundModel, kIterations,
                    cv::GC_INIT_WITH_MASK);

        const cv::Mat foreground = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
        cv::Mat labels;
        cv::Mat stats;
        cv::Mat centroids;
        const int count = cv::connectedComponentsWithStats(foreground, labels, stats, centroids, 8, CV_32S);
        const double minArea =
            std::max(double(kMinInstancePixels), kMinInstanceShare * double(working.total()));
        QList<int> instances;
        for (int label = 1; label < count; ++label)
            if (stats.at<int>(label, cv::CC_STAT_AREA) >= minArea) instances.append(label);
        return {std::make_shared<GrabCutObservation>(std::move(labels), std::move(instances), rgba.width(),
                                                     rgba.height())};
    } catch (const cv::Exception& error) {
        throw ForegroundSegmentationError(QString::fromStdString(error.err));
    }
}
