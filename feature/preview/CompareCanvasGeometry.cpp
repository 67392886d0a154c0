/*
 * Lays out the comparison canvas as a snapshot and answers hit, drag, cursor and drawing questions
 * from it. make() derives the image rectangle and the divider line from the sizes, zoom, pan and
 * divider model; the clip polygons, hit test and handles then read that stored line. A drag writes
 * to the model and leaves the snapshot as it is, so a new make() is needed before the moved line
 * shows up here.
 */
#include "preview/CompareCanvasGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "preview/DecodedPreviewImage.h"
#include "preview/PanePainter.h"
#include "preview/PreviewTransform.h"

namespace {

// The inset's share of one axis; 0.5 where the canvas is too short for it.
double insetClamp(double value, double extent) {
    // The caller must pass an extent above zero. An extent of 100 allows 0.1 to 0.9; an extent of
    // 15 would give the bounds 0.67 and 0.33, which std::clamp does not accept in that order,
    // hence the 0.5.
    const double inset = CompareCanvasGeometry::handleInset / extent;
    if (inset > 1 - inset) return 0.5;
    return std::clamp(value, inset, 1 - inset);
}

}  // namespace

CompareCanvasGeometry CompareCanvasGeometry::make(QSizeF canvasSize, QSizeF leadingPixelSize,
                                                  QSizeF trailingPixelSize, double zoom, QSizeF pan,
                                                  const CompareDividerModel& divider, double displayScale) {
    CompareCanvasGeometry g;
    g.canvasSize = canvasSize;
    g.leadingPixelSize = leadingPixelSize;
    g.trailingPixelSize = trailingPixelSize;
    g.referenceSize = PaneGeometry::sharedReference(leadingPixelSize, trailingPixelSize);
    g.zoom = zoom;
    g.pan = pan;
    g.fit = PreviewTransform::fitFor(canvasSize, g.referenceSize);
    g.scale = g.fit * zoom;
    const double w = canvasSize.width(), h = canvasSize.height();
    const double rw = g.referenceSize.width() * g.scale, rh = g.referenceSize.height() * g.scale;
    // The picture is centred on the canvas and then shifted by the pan: an 800 by 600 canvas with
    // a 400 by 300 picture and a pan of (20, 0) puts its top left at (220, 150).
    g.imageRect = QRectF(w / 2 + pan.width() - rw / 2, h / 2 + pan.height() - rh / 2, rw, rh);
    g.displayScale = displayScale;
    g.mode = divider.mode();
    g.position = divider.position();
    g.topHandle = divider.topHandle();
    g.bottomHandle = divider.bottomHandle();
    // Must come last: dividerLine() reads the mode, handles, position, image rectangle and display
    // scale set above.
    g.line = g.dividerLine();
    return g;
}

QPointF CompareCanvasGeometry::handlePoint(QPointF normalized, QSizeF canvasSize) {
    const double w = canvasSize.width(), h = canvasSize.height();
    // Written as a negation so that NaN is turned away along with zero and negative sizes, before
    // insetClamp() divides by them.
    if (!(w > 0) || !(h > 0)) return {0, 0};
    return {w * insetClamp(normalized.x(), w), h * insetClamp(normalized.y(), h)};
}

QLineF CompareCanvasGeometry::dividerLine() const {
    if (mode == ComparisonDividerMode::angled)
        return QLineF(handlePoint(topHandle, canvasSize), handlePoint(bottomHandle, canvasSize));
    double x = imageRect.left() + imageRect.width() * position;
    const double s = std::max(displayScale, 1.0);
    // Rounds in device pixels, then converts back: at scale 2, x = 100.3 becomes 201 / 2 = 100.5.
    // A scale that is not finite skips the snapping.
    if (std::isfinite(s)) x = std::round(x * s) / s;
    // Clamped after the snap, so a picture panned out of view still leaves its divider within
    // reach at the canvas edge. The inner max keeps the upper bound from falling below the lower
    // one.
    x = std::clamp(x, 0.0, std::max(canvasSize.width(), 0.0));
    return QLineF(x, 0, x, canvasSize.height());
}

QList<QPointF> CompareCanvasGeometry::handleCentres() const {
    if (mode == ComparisonDividerMode::movable) return {QPointF(line.x1(), canvasSize.height() / 2)};
    return {line.p1(), line.p2()};
}

QList<QPointF> CompareCanvasGeometry::basePolygon() const {
    const double w = canvasSize.width(), h = canvasSize.height();
    return {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
}

QList<QPointF> CompareCanvasGeometry::trailingPolygon() const {
    const QPointF d = line.p2() - line.p1();
    if (!(std::hypot(d.x(), d.y()) > minimumLineLength)) return basePolygon();
    return CompareDividerModel::clipPolygon(basePolygon(), line.p1(), QPointF(d.y(), -d.x()));
}

QList<QPointF> CompareCanvasGeometry::leadingPolygon() const {
    const QPointF d = line.p2() - line.p1();
    if (!(std::hypot(d.x(), d.y()) > minimumLineLength)) return {};
    // The opposite normal to trailingPolygon(). Points on the line satisfy both tests, so the two
    // sides share that border and leave no gap.
    return CompareDividerModel::clipPolygon(basePolygon(), line.p1(), QPointF(-d.y(), d.x()));
}

std::optional<int> CompareCanvasGeometry::hitTarget(QPointF p) const {
    if (mode == ComparisonDividerMode::movable) {
        // Only x counts, so the line can be grabbed at any height, not just at its drawn handle.
        if (std::abs(p.x() - line.x1()) < dividerGrabDistance) return 0;
        return std::nullopt;
    }
    // The top handle is tested first and wins where the two grab circles overlap.
    if (QLineF(p, line.p1()).length() <= handleGrabDistance) return 0;
    if (QLineF(p, line.p2()).length() <= handleGrabDistance) return 1;
    return std::nullopt;
}

void CompareCanvasGeometry::dragChanged(CompareDividerModel& divider, int target, QPointF p) const {
    if (divider.mode() == ComparisonDividerMode::movable) {
        if (imageRect.width() > 0)
            divider.setPosition(std::clamp((p.x() - imageRect.left()) / imageRect.width(), 0.0, 1.0));
        return;
    }
    const double w = canvasSize.width(), h = canvasSize.height();
    // Handles are fractions of the canvas instead, and setHandle() does the clamping and snapping
    // to an edge.
    if (w > 0 && h > 0) divider.setHandle(target == 0 ? 0 : 1, p.x() / w, p.y() / h);
}

std::optional<CanvasInteraction::Cursor> CompareCanvasGeometry::cursorAt(QPointF p) const {
    if (!hitTarget(p)) return std::nullopt;
    return mode == ComparisonDividerMode::movable ? CanvasInteraction::Cursor::splitHorizontal
                                                  : CanvasInteraction::Cursor::pointingHand;
}

PaneGeometry CompareCanvasGeometry::leadingPane() const {
    return PaneGeometry::make(canvasSize, referenceSize, leadingPixelSize, zoom, pan);
}

PaneGeometry CompareCanvasGeometry::trailingPane() const {
    return PaneGeometry::make(canvasSize, referenceSize, trailingPixelSize, zoom, pan);
}

void CompareCanvasGeometry::renderComparison(QPainter& painter, const DecodedPreviewImage& leading,
                                             const DecodedPreviewImage& trailing) const {
    auto drawSide = [&](const QList<QPointF>& polygon, const PaneGeometry& pane,
                        const DecodedPreviewImage& picture) {
        if (polygon.isEmpty()) return;
        // The clip is intersected with the current one, so without save and restore the second
        // side would be cut down to what it shares with the first.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath clip = CompareDividerModel::polygonPath(polygon);
        clip.setFillRule(Qt::WindingFill);
        painter.setClipPath(clip, Qt::IntersectClip);
        PanePainter::paint(painter, pane, picture, zoom);
        painter.restore();
    };
    drawSide(trailingPolygon(), trailingPane(), trailing);
    drawSide(leadingPolygon(), leadingPane(), leading);
}

bool CompareCanvasGeometry::showsLeadingInfo(ComparisonDividerMode mode, double position) {
    // The info goes once the leading strip is 15% of the picture or less, while its chips stay
    // until 5%: at 0.10 the chips show without the info. The trailing side mirrors this at 0.85
    // and 0.95.
    return mode == ComparisonDividerMode::angled || position > 0.15;
}

bool CompareCanvasGeometry::showsTrailingInfo(ComparisonDividerMode mode, double position) {
    return mode == ComparisonDividerMode::angled || position < 0.85;
}

double CompareCanvasGeometry::leadingChipOpacity(ComparisonDividerMode mode, double position) {
    return mode == ComparisonDividerMode::movable && position <= 0.05 ? 0.0 : 1.0;
}

double CompareCanvasGeometry::trailingChipOpacity(ComparisonDividerMode mode, double position) {
    return mode == ComparisonDividerMode::movable && position >= 0.95 ? 0.0 : 1.0;
}
