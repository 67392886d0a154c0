/*
 * Holds the result of one conversion and works out the file name, size texts and size figures
 * shown for it.
 */
#include "batch/ProcessedImage.h"

#include <QFileInfo>
#include <cmath>

#include "batch/ByteCountText.h"

using namespace Qt::StringLiterals;

// Each call draws a new id, so two results built from the same arguments are not equal; only
// copies share one.
ProcessedImage::ProcessedImage(QUrl originalURL_, QByteArray vectorData_,
                               std::optional<QByteArray> originalImageData_, qint64 originalSize_,
                               qint64 vectorSize_, std::optional<QUrl> savedPath_, QString usedPreset_,
                               std::optional<ConversionSettings> usedSettings_, bool isOptimized_,
                               std::optional<qint64> preOptimizedSize_, std::optional<QString> saveError_,
                               std::optional<int> pathCount_, std::optional<int> colorCount_)
    : id(QUuid::createUuid()),
      originalURL(std::move(originalURL_)),
      vectorData(std::move(vectorData_)),
      originalImageData(std::move(originalImageData_)),
      originalSize(originalSize_),
      vectorSize(vectorSize_),
      savedPath(std::move(savedPath_)),
      usedPreset(std::move(usedPreset_)),
      usedSettings(std::move(usedSettings_)),
      isOptimized(isOptimized_),
      preOptimizedSize(preOptimizedSize_),
      saveError(std::move(saveError_)),
      pathCount(pathCount_),
      colorCount(colorCount_) {}

QString ProcessedImage::suggestedFileName() const {
    // The saved name may differ from the source's, for example "photo (1).svg" after numbering.
    if (savedPath) return savedPath->fileName();
    const QString name = originalURL.fileName();
    // "a.b.png" becomes "a.b.svg", while ".png" becomes ".png.svg".
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot is part of the name, not an extension.
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem + u".svg"_s;
}

QString ProcessedImage::originalSizeText() const {
    return ByteCountText::file(originalSize);
}

QString ProcessedImage::vectorSizeText() const {
    return ByteCountText::file(vectorSize);
}

// Gives the size of the change without its direction: 1000 to 1500 bytes and 1000 to 500 both give
// 50. isLargerThanOriginal tells the two apart.
double ProcessedImage::sizeChangePercent() const {
    if (originalSize < 1) return 0.0;
    return std::abs(double(vectorSize) - double(originalSize)) / double(originalSize) * 100.0;
}

double ProcessedImage::sizeRatio() const {
    if (originalSize < 1) return 0.0;
    // A 2000-byte source with a 500-byte SVG gives 0.25.
    return double(vectorSize) / double(originalSize);
}

std::optional<double> ProcessedImage::optimizationSavings() const {
    if (!preOptimizedSize || *preOptimizedSize < 1) return std::nullopt;
    // A fraction, not a percentage: 1000 bytes cut to 700 gives 0.3. It turns negative if the
    // vector is larger than before.
    return 1.0 - double(vectorSize) / double(*preOptimizedSize);
}
