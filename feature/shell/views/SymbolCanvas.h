#pragma once

#include <QColor>
#include <QIcon>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <functional>
#include <initializer_list>

class QPainter;

// The drawing set-up every hand-drawn symbol shares: a clear canvas, a round
// one-colour stroke and a square grid the symbol's coordinates live on.
namespace SymbolCanvas {

// A stroke with round caps and joins.
QPen strokePen(const QColor& color, double width);

// A transparent pixmap `side` logical pixels square at `devicePixelRatio`.
QPixmap blankPixmap(int side, qreal devicePixelRatio = 1);

// A blank pixmap as above with `draw` run on it, antialiased, over its
// logical rectangle.
QPixmap drawn(int side, qreal devicePixelRatio, const std::function<void(QPainter&, const QRectF&)>& draw);

// An icon holding one drawn pixmap per device pixel ratio.
QIcon icon(int side, std::initializer_list<qreal> devicePixelRatios,
           const std::function<void(QPainter&, const QRectF&)>& draw);

// Saves the painter, turns antialiasing on and maps a `grid` × `grid` square
// centred in `box` onto the painter, with a `width` stroke and no brush.
// Pair with painter.restore().
void beginGrid(QPainter& painter, const QRectF& box, double grid, const QColor& color, double width);

// A clockwise arrow on a 16 × 16 grid.
void arrowClockwise16(QPainter& painter);

}  // namespace SymbolCanvas
