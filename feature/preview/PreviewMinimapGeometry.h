#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class PreviewTransform;

// The navigator's numbers for a picture of reference size R in a pane V:
// the thumbnail (longer side maxEdge), the visible part of the picture and
// the rectangle marking it, and the pan that centres a thumbnail point.
struct PreviewMinimapGeometry {
    static constexpr double defaultMaxEdge = 150;
    static constexpr double padding = 12;
    // Shown beyond this zoom (relative to fit).
    static constexpr double visibleZoom = 1.001;
    static constexpr double minimumMarker = 3;

    QSizeF thumbnailSize;       // T
    double thumbnailScale = 0;  // s: thumbnail points per reference unit
    double fit = 1;
    double effectiveScale = 1;
    QRectF visible;  // in reference units
    QRectF marker;   // in thumbnail points, at least 3 × 3

    static PreviewMinimapGeometry make(QSizeF referenceSize, QSizeF viewSize, double zoom, QSizeF pan,
                                       double maxEdge = defaultMaxEdge);
    static bool isShown(double zoom) { return zoom > visibleZoom; }
    // The pan that brings the picture point under thumbnail point q to the
    // pane's centre; none when the thumbnail is empty.
    static std::optional<QSizeF> centringPan(QPointF q, QSizeF referenceSize, QSizeF viewSize, double zoom,
                                             double maxEdge = defaultMaxEdge);
    // Writes the centring pan into the transform (only a change is stored).
    static void centre(PreviewTransform& transform, QPointF q, QSizeF referenceSize, QSizeF viewSize,
                       double maxEdge = defaultMaxEdge);
};
