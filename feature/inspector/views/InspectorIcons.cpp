/*
 * Paints small symbols as vector shapes in a 32 by 32 square and returns them as icons. The
 * builders hand a painting callback to `drawn`, which passes it on to SymbolCanvas; the stop
 * symbol first asks the icon theme. The colour is fixed when the icon is made, so showing another
 * colour takes a new icon.
 */
#include "inspector/views/InspectorIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "shell/views/SymbolCanvas.h"

using namespace Qt::StringLiterals;

namespace {

// The coordinates in the painters below count on this side length: 16 is the middle. Another value
// means redrawing the shapes.
constexpr int side = 32;

// The callbacks hold `paint` and the caller's `color` by reference, so they may run only before
// the builder returns.
QIcon drawn(const std::function<void(QPainter&)>& paint) {
    return SymbolCanvas::icon(side, {1}, [&](QPainter& painter, const QRectF&) { paint(painter); });
}

// A theme icon comes back as it is, so the caller's colour counts only for the drawn fallback.
QIcon themed(const QString& name, const std::function<void(QPainter&)>& paint) {
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return drawn(paint);
}

}  // namespace

namespace InspectorIcons {

QIcon bolt(const QColor& color) {
    return drawn([&](QPainter& p) {
        QPainterPath path;
        path.moveTo(18, 2);
        path.lineTo(6, 18);
        path.lineTo(15, 18);
        path.lineTo(13, 30);
        path.lineTo(26, 13);
        path.lineTo(17, 13);
        path.closeSubpath();
        p.fillPath(path, color);
    });
}

QIcon checkmarkCircle(const QColor& color) {
    return drawn([&](QPainter& p) {
        p.setPen(QPen(color, 2.5));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(SymbolCanvas::strokePen(color, 2.5));
        p.drawPolyline(QPolygonF{QPointF(10, 16.5), QPointF(14.5, 21), QPointF(22, 11.5)});
    });
}

QIcon stopCircle(const QColor& color) {
    return themed(u"process-stop"_s, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    });
}

QIcon warningTriangle(const QColor& color) {
    return drawn([&](QPainter& p) {
        QPainterPath triangle;
        triangle.moveTo(16, 3);
        triangle.lineTo(30, 28);
        triangle.lineTo(2, 28);
        triangle.closeSubpath();
        p.setPen(SymbolCanvas::strokePen(color, 2));
        p.setBrush(color);
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 11), QPointF(16, 19));
        // The round cap turns this single point into a dot as wide as the pen, 3 units.
        p.drawPoint(QPointF(16, 24));
    });
}

QIcon arrowRight(const QColor& color) {
    return drawn([&](QPainter& p) {
        p.setPen(SymbolCanvas::strokePen(color, 2.5));
        p.drawLine(QPointF(5, 16), QPointF(27, 16));
        p.drawPolyline(QPolygonF{QPointF(19, 8), QPointF(27, 16), QPointF(19, 24)});
    });
}

}  // namespace InspectorIcons
