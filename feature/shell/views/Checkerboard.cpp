/*
 * Paints a two-tone translucent checkerboard, over the widget itself or, through the static
 * paint(), into an area of a caller's painter.
 */
#include "shell/views/Checkerboard.h"

#include <QPainter>
#include <cmath>

Checkerboard::Checkerboard(double square, QWidget* parent)
    : QWidget(parent), m_square(square > 0 ? square : 8) {}

void Checkerboard::paint(QPainter& painter, const QRectF& area, double square, const QColor& primary) {
    if (square <= 0 || area.isEmpty()) return;
    QColor base = primary;
    base.setAlphaF(0.05f);
    painter.fillRect(area, base);
    QColor cell = primary;
    cell.setAlphaF(0.1f);
    // Rounded up so that partial cells at the right and bottom are drawn too: a width of 20 with
    // squares of 8 gives 3 columns.
    const int columns = static_cast<int>(std::ceil(area.width() / square));
    const int rows = static_cast<int>(std::ceil(area.height() / square));
    painter.save();
    // Cuts off cells that overhang the area, while intersecting keeps a clip the caller has set.
    painter.setClipRect(area, Qt::IntersectClip);
    for (int row = 0; row < rows; ++row)
        for (int column = row % 2; column < columns; column += 2)
            painter.fillRect(QRectF(area.left() + column * square, area.top() + row * square, square, square),
                             cell);
    painter.restore();
}

void Checkerboard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_square, palette().color(QPalette::WindowText));
}
