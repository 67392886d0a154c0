/*
 * Fills an area with a faint tint of the text colour and lays stronger squares over it in a
 * chequered pattern.
 */
#include "preview/views/PreviewCheckerboard.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

namespace PreviewCheckerboard {

void paint(QPainter& painter, const QRectF& area, double square) {
    QColor primary = QApplication::palette().color(QPalette::WindowText);
    QColor base = primary;
    base.setAlphaF(0.05f);
    QColor cell = primary;
    cell.setAlphaF(0.1f);
    painter.fillRect(area, base);
    const int columns = int(std::ceil(area.width() / square));
    const int rows = int(std::ceil(area.height() / square));
    // Even rows start at column 0, odd ones at 1. Counts are rounded up, so a width of 25 with
    // squares of 10 gets 3 columns.
    for (int row = 0; row < rows; ++row)
        for (int column = row % 2; column < columns; column += 2)
            painter.fillRect(QRectF(area.left() + column * square, area.top() + row * square, square, square),
                             cell);
}

}  // namespace PreviewCheckerboard
