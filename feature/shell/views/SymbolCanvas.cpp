/*
 * Offers the shared steps for painting symbols. icon() calls drawn() once per pixel ratio, and
 * drawn() runs the caller's callback on a blank pixmap; such a callback can use beginGrid() to
 * work in grid coordinates.
 */
#include "shell/views/SymbolCanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace SymbolCanvas {

QPen strokePen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPixmap blankPixmap(int side, qreal devicePixelRatio) {
    // The product is cut to a whole number: 18 at a ratio of 1.25 is 22.5 and gives 22 pixels.
    const int pixels = int(side * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap drawn(int side, qreal devicePixelRatio, const std::function<void(QPainter&, const QRectF&)>& draw) {
    QPixmap pixmap = blankPixmap(side, devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, side, side));
    // The painter has to let go of the pixmap before it is returned.
    painter.end();
    return pixmap;
}

QIcon icon(int side, std::initializer_list<qreal> devicePixelRatios,
           const std::function<void(QPainter&, const QRectF&)>& draw) {
    QIcon result;
    for (const qreal ratio : devicePixelRatios) result.addPixmap(drawn(side, ratio, draw));
    return result;
}

void beginGrid(QPainter& painter, const QRectF& box, double grid, const QColor& color, double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(box.width(), box.height());
    // Points pass through these steps from last to first. With a grid of 32 and a 16 × 16 box at
    // the origin, (16, 4) is shifted to (0, -12), scaled to (0, -6) and moved to (8, 2).
    painter.translate(box.center());
    painter.scale(side / grid, side / grid);
    painter.translate(-grid / 2, -grid / 2);
    painter.setPen(strokePen(color, width));
    painter.setBrush(Qt::NoBrush);
}

void arrowClockwise16(QPainter& painter) {
    // Angles are in sixteenths of a degree and run counter-clockwise: from 60° over 290° to 350°,
    // which leaves a gap of 70° at the upper right for the head.
    painter.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(13.6, 1.8);
    head.lineTo(13.4, 5.6);
    head.lineTo(9.7, 5.0);
    painter.drawPath(head);
}

}  // namespace SymbolCanvas
