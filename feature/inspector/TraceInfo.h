#pragma once

#include <QSizeF>
#include <QString>
#include <optional>

// The numbers of the inspector's Info tab, assembled by the preview each time
// its result changes. A plain value.
struct TraceInfo {
    // The numbers of the SVG the window opened with.
    struct Previous {
        std::optional<qint64> pathCount;
        std::optional<qint64> nodeCount;
        std::optional<qint64> colorCount;
        qint64 fileSize = 0;

        bool operator==(const Previous& other) const = default;
    };

    QString sourceName;
    std::optional<QSizeF> sourcePixelSize;  // absent until the source is decoded
    std::optional<qint64> sourceFileSize;   // bytes
    QString vectorName;
    qint64 vectorFileSize = 0;  // bytes of the SVG on screen
    std::optional<qint64> pathCount;
    std::optional<qint64> nodeCount;      // drawing commands across all paths
    std::optional<qint64> colorCount;     // flat fills and gradients together
    std::optional<qint64> gradientCount;  // gradients among those fills
    QString preset;                       // may be empty
    std::optional<double> traceDuration;  // seconds
    // Present only while the preview has an opening result to compare with.
    std::optional<Previous> previous;

    bool operator==(const TraceInfo& other) const = default;
};
