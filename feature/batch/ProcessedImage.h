#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "settings/ConversionSettings.h"

// One finished conversion: the SVG bytes, both sizes, where it was saved and
// how it was made. A value; copies keep the `id`, so a re-optimised or
// re-measured copy still names the same result. Files are local-file URLs.
struct ProcessedImage {
    ProcessedImage(QUrl originalURL, QByteArray vectorData, std::optional<QByteArray> originalImageData,
                   qint64 originalSize, qint64 vectorSize, std::optional<QUrl> savedPath, QString usedPreset,
                   std::optional<ConversionSettings> usedSettings, bool isOptimized,
                   std::optional<qint64> preOptimizedSize, std::optional<QString> saveError,
                   std::optional<int> pathCount = std::nullopt, std::optional<int> colorCount = std::nullopt);

    QUuid id;
    QUrl originalURL;
    QByteArray vectorData;
    std::optional<QByteArray> originalImageData;
    qint64 originalSize = 0;
    qint64 vectorSize = 0;
    std::optional<QUrl> savedPath;
    QString usedPreset;
    std::optional<ConversionSettings> usedSettings;
    bool isOptimized = false;
    std::optional<qint64> preOptimizedSize;
    std::optional<QString> saveError;
    std::optional<int> pathCount;
    std::optional<int> colorCount;

    // The saved file's name, else the source's name with ".svg" for its
    // last extension.
    QString suggestedFileName() const;
    QString originalSizeText() const;
    QString vectorSizeText() const;
    bool isLargerThanOriginal() const { return originalSize < vectorSize; }
    // |vector - original| / original * 100; 0 for an empty source.
    double sizeChangePercent() const;
    // vector / original; 0 for an empty source.
    double sizeRatio() const;
    // 1 - vector / preOptimized; none without a positive preOptimizedSize.
    std::optional<double> optimizationSavings() const;

    bool operator==(const ProcessedImage&) const = default;
};
