/*
 * Turns a pane size, a reference size, a zoom and a pan into the rectangles that drawing and tile
 * rendering need. make fills the fields once, and the const methods derive tile requests and draw
 * rectangles from them. Three units meet here: scale leads from reference units to view points,
 * ratio from reference units to the picture's own.
 */
#include "preview/PaneGeometry.h"

#include <algorithm>
#include <cmath>

#include "preview/PreviewTransform.h"
#include "preview/VectorRasterizer.h"

PaneGeometry PaneGeometry::make(QSizeF paneSize, QSizeF referenceSize, QSizeF pictureSize, double zoom,
                                QSizeF pan) {
    PaneGeometry g;
    g.paneSize = paneSize;
    g.referenceSize = referenceSize;
    g.pictureSize = pictureSize;
    g.fit = PreviewTransform::fitFor(paneSize, referenceSize);
    g.scale = g.fit * zoom;
    const double w = paneSize.width(), h = paneSize.height();
    const double rw = referenceSize.width(), rh = referenceSize.height();
    // The picture's centre sits at the pane's centre plus the pan. A 400 × 300 pane with an 800 ×
    // 600 reference has fit 0.5; at zoom 2 without pan the scale is 1 and the origin (-200, -150).
    const QPointF origin(w / 2 + pan.width() - rw * g.scale / 2, h / 2 + pan.height() - rh * g.scale / 2);
    g.frame = QRectF(origin, QSizeF(rw * g.scale, rh * g.scale));
    // Maps the pane's two edges on one axis back to reference units and clamps them to the
    // picture; in that example x runs from 200 to 600.
    auto span = [&](double o, double extent, double limit) {
        double a = (0 - o) / g.scale, b = (extent - o) / g.scale;
        a = std::max(std::min(a, limit), 0.0);
        b = std::max(std::min(b, limit), 0.0);
        return std::pair{a, std::max(b - a, 0.0)};
    };
    if (g.scale > 0) {
        const auto [x0, vw] = span(origin.x(), w, rw);
        const auto [y0, vh] = span(origin.y(), h, rh);
        g.visible = QRectF(x0, y0, vw, vh);
    }
    // A reference without area leaves ratio at 1 instead of dividing by zero.
    if (rw > 0 && rh > 0) g.ratio = QSizeF(pictureSize.width() / rw, pictureSize.height() / rh);
    return g;
}

QSizeF PaneGeometry::sharedReference(QSizeF a, QSizeF b) {
    return QSizeF(std::max(a.width(), b.width()), std::max(a.height(), b.height()));
}

double PaneGeometry::tileMagnification(double displayScale) const {
    // Scale 1, a width ratio of 0.5 and a display scale of 2 give 4 pixels per document point.
    return scale / ratio.width() * std::max(displayScale, 1.0);
}

std::optional<VectorTileRequest> PaneGeometry::tileRequest(const VectorRasterizer& rasterizer,
                                                           double displayScale) const {
    // The negated comparisons also turn NaN away; a visible part of one reference unit or less on
    // either side gets no tile.
    if (!(scale > 0) || !(referenceSize.width() > 0) || !(referenceSize.height() > 0) ||
        !(pictureSize.width() > 0) || !(pictureSize.height() > 0) || !(visible.width() > 1) ||
        !(visible.height() > 1))
        return std::nullopt;
    const double p = std::max(displayScale, 1.0);
    const QRectF document(visible.x() * ratio.width(), visible.y() * ratio.height(),
                          visible.width() * ratio.width(), visible.height() * ratio.height());
    return rasterizer.requestTile(document, tileMagnification(displayScale),
                                  QSizeF(paneSize.width() * p, paneSize.height() * p));
}

QRectF PaneGeometry::tileTarget(const QRectF& r) const {
    const double sx = scale * referenceSize.width() / pictureSize.width();
    const double sy = scale * referenceSize.height() / pictureSize.height();
    return QRectF(frame.x() + sx * r.x(), frame.y() + sy * r.y(), sx * r.width(), sy * r.height());
}

std::optional<std::pair<QRect, QRectF>> PaneGeometry::visibleSource(QSize imageSize) const {
    if (!(scale > 0) || imageSize.isEmpty() || !(visible.width() > 0) || !(visible.height() > 0))
        return std::nullopt;
    // Image pixels per reference unit.
    const double kx = imageSize.width() / referenceSize.width();
    const double ky = imageSize.height() / referenceSize.height();
    // Rounded outward so that partly visible edge pixels are included: 10.3 to 20.2 becomes 10 to
    // 21.
    const int left = std::max(0, int(std::floor(visible.left() * kx)));
    const int top = std::max(0, int(std::floor(visible.top() * ky)));
    const int right = std::min(imageSize.width(), int(std::ceil(visible.right() * kx)));
    const int bottom = std::min(imageSize.height(), int(std::ceil(visible.bottom() * ky)));
    if (right <= left || bottom <= top) return std::nullopt;
    const QRect source(left, top, right - left, bottom - top);
    const double sx = scale / kx, sy = scale / ky;  // view points per image pixel
    // Built from the whole-pixel source, not from visible, so it can reach past the pane's edge by
    // part of a pixel.
    const QRectF target(frame.x() + left * sx, frame.y() + top * sy, source.width() * sx,
                        source.height() * sy);
    return std::pair{source, target};
}
