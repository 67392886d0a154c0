#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "preview/VectorTile.h"

class VectorRasterizer;

// Where one pane of size (W, H) shows its picture under the shared zoom and
// pan. All panes of a canvas lay their pictures out in one reference size R
// (a side-by-side canvas: the larger of both pictures per side), so pictures
// of different pixel sizes fill the same frame.
struct PaneGeometry {
    QSizeF paneSize;
    QSizeF referenceSize;
    QSizeF pictureSize;
    double fit = 1.0;    // min(W / R.w, H / R.h); 1 when any side is not positive
    double scale = 1.0;  // fit × zoom: view points per reference unit
    QRectF frame;        // the picture's rectangle in view points
    QRectF visible;      // the visible part in reference units, inside (0, 0, R)
    QSizeF ratio{1, 1};  // picture size / R per side

    static PaneGeometry make(QSizeF paneSize, QSizeF referenceSize, QSizeF pictureSize, double zoom,
                             QSizeF pan);

    // The larger of both pictures' sides: the reference size of a side-by-side canvas.
    static QSizeF sharedReference(QSizeF a, QSizeF b);
    // Bitmap pixels wanted per document point on a screen of `displayScale`.
    double tileMagnification(double displayScale) const;
    // The tile a rasterizer should render for this view on a screen of
    // `displayScale` device pixels per point; none when the picture is
    // (almost) out of view.
    std::optional<VectorTileRequest> tileRequest(const VectorRasterizer& rasterizer,
                                                 double displayScale) const;
    // The view rectangle a tile of the picture is drawn into.
    QRectF tileTarget(const QRectF& tileDocumentRect) const;
    // The picture's pixels (raster) showing in the pane, whole pixels, and
    // the view rectangle they are drawn into.
    std::optional<std::pair<QRect, QRectF>> visibleSource(QSize imageSize) const;
};
