/*
 * Turns an image into labelled foreground regions and, on request, into a float mask at the
 * image's own size. observe() converts the pixels to RGBA, runs the cut through the vision library
 * and keeps the labels whose area is large enough. The regions then move into a
 * GrabCutObservation, which builds each mask from them later without the source image. Failures on
 * either path surface as ForegroundSegmentationError.
 */
#include "trace/input/GrabCutSegmenter.h"

#include <algorithm>
#include <cstring>

#include "trace/input/VisionLibrary.h"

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

// Turns a null API pointer into an exception carrying the library's reason, so callers can use the
// reference unchecked.
const vision::Api& routines() {
    QString why;
    const vision::Api* api = VisionLibrary::api(&why);
    if (!api) throw ForegroundSegmentationError(QStringLiteral("Image processing unavailable: ") + why);
    return *api;
}

class GrabCutObservation final : public ForegroundObservation {
public:
    GrabCutObservation(vision::GrabCutRegions regions, QList<int> instances, int width, int height)
        : m_regions(std::move(regions)),
          m_instances(std::move(instances)),
          m_width(width),
          m_height(height) {}

    QList<int> allInstances() const override { return m_instances; }

    // Labels are not checked against m_instances: a region dropped as a speck still gets a mask if
    // its label is asked for, and an unknown label adds nothing.
    ForegroundMask scaledMask(const QList<int>& instances) const override {
        const int workingWidth = m_regions.width;
        const int workingHeight = m_regions.height;
        std::vector<float> working(m_regions.labels.size(), 0.0f);
        for (size_t i = 0; i < working.size(); ++i) {
            const int label = m_regions.labels[i];
            // Label 0 is background and stays 0 even when a caller lists it.
            if (label > 0 && instances.contains(label)) working[i] = 1.0f;
        }
        ForegroundMask mask;
        mask.format = ForegroundMask::Format::float32;
        mask.width = m_width;
        mask.height = m_height;
        mask.bytesPerRow = qsizetype(m_width) * qsizetype(sizeof(float));
        mask.pixels = QByteArray(mask.bytesPerRow * m_height, Qt::Uninitialized);
        // The copy is sized by the mask, so it relies on the labels holding exactly width times
        // height entries with no row padding.
        if (workingWidth == m_width && workingHeight == m_height) {
            std::memcpy(mask.pixels.data(), working.data(), size_t(mask.pixels.size()));
            return mask;
        }
        const vision::FloatPlane from{working.data(), workingWidth, workingHeight,
                                      size_t(workingWidth) * sizeof(float)};
        const vision::FloatPlane to{reinterpret_cast<float*>(mask.pixels.data()), m_width, m_height,
                                    size_t(mask.bytesPerRow)};
        // Linear interpolation leaves values between 0 and 1 along the edges of an enlarged mask.
        const QString error = routines().resizeFloat(from, to, vision::Interpolation::linear);
        if (!error.isEmpty()) throw ForegroundSegmentationError(error);
        return mask;
    }

private:
    vision::GrabCutRegions m_regions;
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

    const vision::Api& api = routines();
    vision::GrabCutOptions options;
    options.workingSide = kWorkingSide;
    options.iterations = kIterations;
    options.borderBandShare = kBorderBandShare;
    options.opaqueAlpha = kOpaqueAlpha;
    options.minSeedPixels = kMinSeedPixels;
    // constBits() avoids the deep copy that bits() may make of shared pixels; the plane only
    // borrows them, so rgba must outlive the cut.
    const vision::BytePlane pixels{const_cast<uchar*>(rgba.constBits()), rgba.width(), rgba.height(),
                                   size_t(rgba.bytesPerLine()), 4};
    vision::GrabCutRegions regions;
    const QString error = api.grabCut(pixels, options, regions);
    if (!error.isEmpty()) throw ForegroundSegmentationError(error);

    // Measured in working pixels, not the image's: 400 x 300 regions need 600 pixels, while below
    // 3200 pixels in total the floor of 16 takes over.
    const double minArea = std::max(double(kMinInstancePixels),
                                    kMinInstanceShare * double(regions.width) * double(regions.height));
    QList<int> instances;
    // Starts at 1 because entry 0 is the background; kept labels are not renumbered, so they still
    // match the label map.
    for (size_t label = 1; label < regions.areas.size(); ++label)
        if (double(regions.areas[label]) >= minArea) instances.append(int(label));
    return {std::make_shared<GrabCutObservation>(std::move(regions), std::move(instances), rgba.width(),
                                                 rgba.height())};
}
