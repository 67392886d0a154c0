/*
 * Draws each symbol of the main window from lines and curves with QPainter. paint() sets up a 16
 * by 16 grid, draws one symbol in grid units and restores the painter, so the same coordinates
 * serve any size. icon() wraps the same drawing in a QIcon.
 */
#include "mainwindow/views/MainSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include "shell/views/SymbolCanvas.h"

namespace MainSymbols {

using SymbolCanvas::strokePen;

void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color) {
    // Everything is drawn on a 16 × 16 grid centred in `box`.
    SymbolCanvas::beginGrid(painter, box, 16, color, 1.4);
    // There is no default case: a Symbol added without a case here draws nothing, and the compiler
    // can warn about it.
    switch (symbol) {
        case Symbol::arrowClockwise:
            SymbolCanvas::arrowClockwise16(painter);
            break;
        case Symbol::eye: {
            QPainterPath outline;
            outline.moveTo(1.5, 8);
            // A quadratic curve goes only halfway to its control point: with 1 and 15 as control
            // heights, the lids reach 4.5 and 11.5.
            outline.quadTo(8, 1, 14.5, 8);
            outline.quadTo(8, 15, 1.5, 8);
            painter.drawPath(outline);
            // Set after the outline is drawn, so that it fills the pupil and not the whole eye.
            painter.setBrush(color);
            painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
            break;
        }
        case Symbol::folder: {
            QPainterPath path;
            path.moveTo(1.5, 4);
            path.lineTo(6, 4);
            // The top edge drops from 4 to 5.5 here, which leaves the folder's tab on the left.
            path.lineTo(7.5, 5.5);
            path.lineTo(14.5, 5.5);
            path.lineTo(14.5, 13);
            path.lineTo(1.5, 13);
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case Symbol::arrowDownTray:
            painter.drawLine(QPointF(8, 2), QPointF(8, 10));
            painter.drawPolyline(QPolygonF({QPointF(4.8, 7), QPointF(8, 10.2), QPointF(11.2, 7)}));
            painter.drawPolyline(
                QPolygonF({QPointF(2.5, 10), QPointF(2.5, 14), QPointF(13.5, 14), QPointF(13.5, 10)}));
            break;
        case Symbol::xmark:
            painter.drawLine(QPointF(4, 4), QPointF(12, 12));
            painter.drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case Symbol::photo:
            painter.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
            painter.drawPolyline(QPolygonF({QPointF(2.5, 12), QPointF(6.5, 7.5), QPointF(9, 10),
                                            QPointF(10.5, 8.5), QPointF(13.5, 12)}));
            painter.drawEllipse(QPointF(11, 5.8), 1, 1);
            break;
        case Symbol::warningTriangle: {
            QPainterPath path;
            path.moveTo(8, 1.8);
            path.lineTo(15, 14);
            path.lineTo(1, 14);
            path.closeSubpath();
            // The triangle is filled first, and the exclamation mark goes over it in white. The
            // mark's dot is a single point, as wide as the pen.
            painter.setBrush(color);
            painter.setPen(strokePen(color, 1.0));
            painter.drawPath(path);
            painter.setPen(strokePen(Qt::white, 1.5));
            painter.drawLine(QPointF(8, 6), QPointF(8, 9.6));
            painter.drawPoint(QPointF(8, 12));
            break;
        }
        case Symbol::photoStack:
            painter.save();
            // Rotation turns about the origin, so the origin moves to the grid's centre first. The
            // restore brings the upright grid back for the front picture.
            painter.translate(8, 8);
            painter.rotate(-8);
            painter.drawRoundedRect(QRectF(-6.5, -6.5, 11, 9), 1.2, 1.2);
            painter.restore();
            // Without a fill, the lines of the back picture stay visible through the front one.
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(4, 5.5, 11, 9), 1.2, 1.2);
            painter.drawPolyline(QPolygonF({QPointF(5, 13.5), QPointF(8.5, 9.5), QPointF(10.5, 11.5),
                                            QPointF(12, 10), QPointF(14, 13.5)}));
            break;
        case Symbol::plusCircle:
            painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            painter.drawLine(QPointF(8, 4.8), QPointF(8, 11.2));
            painter.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
            break;
        case Symbol::arrowRight:
            painter.drawLine(QPointF(3, 8), QPointF(13, 8));
            painter.drawPolyline(QPolygonF({QPointF(9.5, 4.5), QPointF(13, 8), QPointF(9.5, 11.5)}));
            break;
    }
    // Ends the state that beginGrid began. A case must therefore leave by break, not by return.
    painter.restore();
}

QIcon icon(Symbol symbol, const QColor& color, int side) {
    return SymbolCanvas::icon(
        side, {2}, [&](QPainter& painter, const QRectF& box) { paint(painter, symbol, box, color); });
}

}  // namespace MainSymbols
