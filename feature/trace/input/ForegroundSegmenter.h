#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

// A mask as a segmenter hands it over: `height` rows of `bytesPerRow` bytes,
// each row starting with `width` values from 0 (background) to 1 (subject).
// Subject isolation accepts one-component 32-bit floats only; empty `pixels`
// means the buffer has none.
struct ForegroundMask {
    enum class Format { float32, other };

    Format format = Format::float32;
    int width = 0;
    int height = 0;
    qsizetype bytesPerRow = 0;
    QByteArray pixels;
};

// A segmenter's failure; the description is the segmenter's own.
class ForegroundSegmentationError final : public std::runtime_error {
public:
    explicit ForegroundSegmentationError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}

    QString description() const { return m_description; }

private:
    QString m_description;
};

// What a segmenter found in one image: the foreground instances it tells
// apart, and masks of any of them together.
class ForegroundObservation {
public:
    virtual ~ForegroundObservation() = default;

    // The instance indices found; empty when there is no foreground.
    virtual QList<int> allInstances() const = 0;
    // One mask of the given instances together at the image's resolution.
    // Throws ForegroundSegmentationError.
    virtual ForegroundMask scaledMask(const QList<int>& instances) const = 0;
};

// Finds the foreground objects of an image. Implementations keep no state
// between calls and may be used from several threads at once.
class ForegroundSegmenter {
public:
    virtual ~ForegroundSegmenter() = default;

    // Zero or more observations, the most telling first. Throws
    // ForegroundSegmentationError when the image cannot be segmented.
    virtual std::vector<std::shared_ptr<const ForegroundObservation>> observe(const QImage& image) const = 0;
};
