/*
 * Draws small symbols from QPainter strokes and a few filled dots on a 16-unit grid placed in the
 * caller's box. paint() sets up the grid through SymbolCanvas, picks the shapes in one switch and
 * restores the painter at the end; icon() runs the same paint() on the painters that SymbolCanvas
 * hands it. Coordinates are grid units with y growing downwards. The folder variants share one
 * outline and add a mark inside it, and two symbols share the question mark.
 */
#include "mainwindow/views/ActionSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "shell/views/SymbolCanvas.h"

namespace ActionSymbols {

namespace {

using SymbolCanvas::strokePen;

// Starts at the top left of the tab, slopes from (6, 3.5) to (7.5, 5) and closes along the left
// side. Below the tab the body spans y 5 to 13, which is where the variants put their marks.
QPainterPath folderPath() {
    QPainterPath path;
    path.moveTo(1.5, 3.5);
    path.lineTo(6, 3.5);
    path.lineTo(7.5, 5);
    path.lineTo(14.5, 5);
    path.lineTo(14.5, 13);
    path.lineTo(1.5, 13);
    path.closeSubpath();
    return path;
}

// Drawn about its own origin, then moved and scaled: at centre (8, 8.8) and scale 0.8 the dot
// lands at y = 8.8 + 3.8 * 0.8 = 11.84, clear of the folder's bottom edge at 13.
void questionMark(QPainter& p, const QColor& color, QPointF centre, double scale) {
    p.save();
    p.translate(centre);
    p.scale(scale, scale);
    QPainterPath hook;
    hook.moveTo(-2, -1.5);
    hook.cubicTo(-2, -4.5, 2.5, -4.5, 2.2, -1.6);
    hook.cubicTo(2, 0, 0, 0, 0, 1.6);
    p.drawPath(hook);
    // The brush is set after the hook, as drawPath fills open paths too and would turn the hook
    // into a blob. save and restore keep this brush and pen from the caller.
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, 3.8), 0.8, 0.8);
    p.restore();
}

}  // namespace

void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color) {
    // A 16 × 16 grid centred in `box`.
    SymbolCanvas::beginGrid(painter, box, 16, color, 1.4);
    // No case returns early, since the restore after the switch has to run for every symbol. It
    // also undoes the pen and brush changes made in a case.
    switch (symbol) {
        case Symbol::arrowClockwise:
            SymbolCanvas::arrowClockwise16(painter);
            break;
        case Symbol::squareArrowUp: {
            // Hides the parameter of the same name inside this case. The top is left open between
            // x 5.5 and 10.5 to let the arrow out.
            QPainterPath box;
            box.moveTo(5.5, 6);
            box.lineTo(3, 6);
            box.lineTo(3, 14.5);
            box.lineTo(13, 14.5);
            box.lineTo(13, 6);
            box.lineTo(10.5, 6);
            painter.drawPath(box);
            painter.drawLine(QPointF(8, 1.5), QPointF(8, 10));
            painter.drawPolyline(QPolygonF{QPointF(5.2, 4.3), QPointF(8, 1.5), QPointF(10.8, 4.3)});
            break;
        }
        case Symbol::plus:
            // Heavier than the 1.4 the grid was set up with.
            painter.setPen(strokePen(color, 1.6));
            painter.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
            painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
            break;
        case Symbol::trash: {
            painter.drawLine(QPointF(2, 4), QPointF(14, 4));
            painter.drawPolyline(QPolygonF{QPointF(6, 4), QPointF(6, 2), QPointF(10, 2), QPointF(10, 4)});
            QPainterPath can;
            can.moveTo(3.5, 4);
            can.lineTo(4.5, 14.5);
            can.lineTo(11.5, 14.5);
            can.lineTo(12.5, 4);
            painter.drawPath(can);
            painter.drawLine(QPointF(6.5, 6.5), QPointF(6.8, 12));
            painter.drawLine(QPointF(9.5, 6.5), QPointF(9.2, 12));
            break;
        }
        case Symbol::gearshape: {
            painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
            QPainterPath gear;
            const int teeth = 8;
            // Sixteen points, 22.5 degrees apart, alternate between radius 6.6 and 5: i = 0 gives
            // (14.6, 8), i = 1 about (12.62, 9.91) and i = 4 (8, 14.6). closeSubpath adds the line
            // from the last point back to the first.
            for (int i = 0; i < teeth * 2; ++i) {
                const double angle = i * 3.14159265358979 / teeth;
                const double radius = (i % 2 == 0) ? 6.6 : 5.0;
                const QPointF point(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
                if (i == 0)
                    gear.moveTo(point);
                else
                    gear.lineTo(point);
            }
            gear.closeSubpath();
            painter.drawPath(gear);
            break;
        }
        case Symbol::paintpalette: {
            QPainterPath palette;
            palette.moveTo(8, 1.8);
            palette.cubicTo(3.5, 1.8, 1.5, 5, 1.5, 8.2);
            palette.cubicTo(1.5, 12, 4.5, 14.3, 7.5, 14.3);
            palette.cubicTo(9.5, 14.3, 9.5, 12.2, 8.7, 11.3);
            palette.cubicTo(8, 10.4, 8.6, 9.3, 9.8, 9.3);
            palette.lineTo(11.8, 9.3);
            palette.cubicTo(13.6, 9.3, 14.5, 8, 14.5, 6.6);
            // Ends on the starting point (8, 1.8), so the outline meets without closeSubpath.
            palette.cubicTo(14.5, 3.8, 11.5, 1.8, 8, 1.8);
            painter.drawPath(palette);
            // Set any earlier, the brush would fill the palette too, and the dots would vanish in
            // the one colour.
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            for (const QPointF& dot :
                 {QPointF(4.6, 7.6), QPointF(6.2, 4.6), QPointF(9.8, 4.4), QPointF(12, 6.4)})
                painter.drawEllipse(dot, 1.0, 1.0);
            break;
        }
        case Symbol::photo: {
            painter.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
            painter.drawPolyline(QPolygonF{QPointF(2, 12), QPointF(6, 7.5), QPointF(9, 10.5),
                                           QPointF(11, 8.5), QPointF(14, 11.5)});
            painter.drawEllipse(QPointF(11, 5.8), 1.0, 1.0);
            break;
        }
        case Symbol::warningTriangle: {
            QPainterPath triangle;
            triangle.moveTo(8, 1.8);
            triangle.lineTo(14.8, 14);
            triangle.lineTo(1.2, 14);
            triangle.closeSubpath();
            painter.drawPath(triangle);
            painter.drawLine(QPointF(8, 6), QPointF(8, 9.6));
            // The outline and the bar need the pen and no fill, so the switch to a filled dot
            // comes last.
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(8, 11.8), 0.85, 0.85);
            break;
        }
        case Symbol::folder:
            painter.drawPath(folderPath());
            break;
        case Symbol::folderPerson:
            painter.drawPath(folderPath());
            painter.drawEllipse(QPointF(8, 8), 1.3, 1.3);
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: a
            // span of 180 * 16 is the upper half of the ellipse, shoulders that rise from y 12 to
            // y 10 under the head.
            painter.drawArc(QRectF(5.5, 10, 5, 4), 0, 180 * 16);
            break;
        case Symbol::folderQuestionmark:
            painter.drawPath(folderPath());
            questionMark(painter, color, QPointF(8, 8.8), 0.8);
            break;
        case Symbol::folderPlus:
            painter.drawPath(folderPath());
            painter.drawLine(QPointF(8, 6.8), QPointF(8, 11.4));
            painter.drawLine(QPointF(5.7, 9.1), QPointF(10.3, 9.1));
            break;
        case Symbol::docOnDoc:
            painter.drawRoundedRect(QRectF(5, 1.5, 8.5, 10.5), 1.2, 1.2);
            // Only the part of the rear sheet that shows: from the front sheet's left edge at x 5
            // round to its bottom edge at y 12, so no line crosses the front sheet.
            painter.drawPolyline(QPolygonF{QPointF(5, 4.5), QPointF(2.5, 4.5), QPointF(2.5, 14.5),
                                           QPointF(10.5, 14.5), QPointF(10.5, 12)});
            break;
        case Symbol::checkmarkCircle:
            painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            painter.drawPolyline(QPolygonF{QPointF(5, 8.2), QPointF(7.2, 10.4), QPointF(11, 5.8)});
            break;
        case Symbol::questionmarkCircle:
            painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            questionMark(painter, color, QPointF(8, 7.8), 0.9);
            break;
    }
    // Pairs with a save that beginGrid has to make, as paint() makes none itself.
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& color, int side) {
    // The lambda captures symbol and color by reference, so it may be used only while this call
    // runs.
    return SymbolCanvas::icon(
        side, {1, 2}, [&](QPainter& painter, const QRectF& box) { paint(painter, symbol, box, color); });
}

}  // namespace ActionSymbols
