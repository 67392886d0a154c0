#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "preview/CanvasInteraction.h"
#include "preview/CompareDividerModel.h"
#include "preview/PaneGeometry.h"

struct DecodedPreviewImage;
class QPainter;

// One layout pass of the comparison canvas: both pictures stretched into one
// image rectangle R of the larger pixel size per side, the divider line in
// view points, and what a press, a drag or the hovering pointer means there.
// Trailing covers the points p with d.y·(p.x − s.x) − d.x·(p.y − s.y) ≥ 0 for
// the line from s along d, leading the others; a downward line therefore has
// leading on its left.
struct CompareCanvasGeometry {
    static constexpr double dividerGrabDistance = 25;
    static constexpr double handleGrabDistance = 22;
    static constexpr double handleInset = 10;
    // Below this length the line has no direction: trailing fills the canvas.
    static constexpr double minimumLineLength = 0.0001;

    QSizeF canvasSize;
    QSizeF referenceSize;
    QSizeF leadingPixelSize;
    QSizeF trailingPixelSize;
    double zoom = 1;
    QSizeF pan{0, 0};
    double fit = 1;
    double scale = 1;
    QRectF imageRect;
    double displayScale = 1;
    ComparisonDividerMode mode = ComparisonDividerMode::movable;
    double position = 0.5;
    QPointF topHandle{0.5, 0};
    QPointF bottomHandle{0.5, 1};
    QLineF line;

    static CompareCanvasGeometry make(QSizeF canvasSize, QSizeF leadingPixelSize, QSizeF trailingPixelSize,
                                      double zoom, QSizeF pan, const CompareDividerModel& divider,
                                      double displayScale);

    // A normalized handle in view points, kept handleInset inside the edges
    // (0.5 on an axis too short for the inset); (0, 0) for an empty canvas.
    static QPointF handlePoint(QPointF normalized, QSizeF canvasSize);
    // Movable: the vertical line at R's position fraction, snapped to device
    // pixels and kept on the canvas. Angled: from the top to the bottom handle.
    QLineF dividerLine() const;
    // Where the handles are drawn: one at mid-height (movable), two (angled).
    QList<QPointF> handleCentres() const;

    QList<QPointF> basePolygon() const;
    QList<QPointF> trailingPolygon() const;
    // Empty when the line has no direction.
    QList<QPointF> leadingPolygon() const;

    // 0: the movable line, or the top handle; 1: the bottom handle.
    std::optional<int> hitTarget(QPointF point) const;
    void dragChanged(CompareDividerModel& divider, int target, QPointF point) const;
    std::optional<CanvasInteraction::Cursor> cursorAt(QPointF point) const;

    // Each pane's layout in the shared image rectangle.
    PaneGeometry leadingPane() const;
    PaneGeometry trailingPane() const;

    // Both pictures, each under its side's clip.
    void renderComparison(QPainter& painter, const DecodedPreviewImage& leading,
                          const DecodedPreviewImage& trailing) const;

    // The chip stacks over each side.
    static bool showsLeadingInfo(ComparisonDividerMode mode, double position);
    static bool showsTrailingInfo(ComparisonDividerMode mode, double position);
    static double leadingChipOpacity(ComparisonDividerMode mode, double position);
    static double trailingChipOpacity(ComparisonDividerMode mode, double position);
};
