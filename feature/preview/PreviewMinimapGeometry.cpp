/*
 * Computes the navigator's thumbnail and marker and, the other way round, the pan for a chosen
 * thumbnail point. Both directions use the same thumbnail scale and the same fit × zoom, so a pan
 * from centringPan fed back into make puts the marker around that point.
 */
#include "preview/PreviewMinimapGeometry.h"

#include <algorithm>

#include "preview/PreviewTransform.h"

namespace {

double thumbnailScaleFor(QSizeF r, double maxEdge) {
    if (!(r.width() > 0) || !(r.height() > 0)) return 0;
    // 300 × 200 with an edge of 150 gives 0.5, a thumbnail of 150 × 100; smaller pictures are
    // scaled up.
    return maxEdge / std::max(r.width(), r.height());
}

}  // namespace

PreviewMinimapGeometry PreviewMinimapGeometry::make(QSizeF r, QSizeF v, double zoom, QSizeF pan,
                                                    double maxEdge) {
    PreviewMinimapGeometry g;
    g.thumbnailScale = thumbnailScaleFor(r, maxEdge);
    g.thumbnailSize = g.thumbnailScale > 0 ? r * g.thumbnailScale : QSizeF(0, 0);
    g.fit = PreviewTransform::fitFor(v, r);
    g.effectiveScale = g.fit * zoom;
    const double e = g.effectiveScale;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (e > 0) {
        const double ox = v.width() / 2 + pan.width() - r.width() * e / 2;
        const double oy = v.height() / 2 + pan.height() - r.height() * e / 2;
        x0 = -ox / e;
        x1 = (v.width() - ox) / e;
        y0 = -oy / e;
        y1 = (v.height() - oy) / e;
    }
    // Clamping both ends keeps the visible part inside the picture; with the picture panned wholly
    // away they meet and the extent is 0.
    auto clampTo = [](double value, double limit) { return std::max(std::min(value, limit), 0.0); };
    x0 = clampTo(x0, r.width());
    x1 = clampTo(x1, r.width());
    y0 = clampTo(y0, r.height());
    y1 = clampTo(y1, r.height());
    g.visible = QRectF(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
    const double s = g.thumbnailScale;
    // The minimum changes only the marker's size, so visible keeps the true extent at deep zoom.
    g.marker = QRectF(x0 * s, y0 * s, std::max(g.visible.width() * s, minimumMarker),
                      std::max(g.visible.height() * s, minimumMarker));
    return g;
}

std::optional<QSizeF> PreviewMinimapGeometry::centringPan(QPointF q, QSizeF r, QSizeF v, double zoom,
                                                          double maxEdge) {
    const double s = thumbnailScaleFor(r, maxEdge);
    if (!(s > 0)) return std::nullopt;
    const QPointF p = q / s;
    const double e = PreviewTransform::fitFor(v, r) * zoom;
    // With R 300 × 200, s 0.5 and e 2, q (30, 50) is picture point (60, 100) and the pan is (180,
    // 0).
    return QSizeF((r.width() / 2 - p.x()) * e, (r.height() / 2 - p.y()) * e);
}

void PreviewMinimapGeometry::centre(PreviewTransform& transform, QPointF q, QSizeF r, QSizeF v,
                                    double maxEdge) {
    if (const auto pan = centringPan(q, r, v, transform.zoom(), maxEdge)) transform.setPan(*pan);
}
