/*
 * Paints a small antialiased disc in a widget of fixed size. setColor() stores a new colour and
 * schedules a repaint, and does nothing when the colour is the same.
 */
#include "shell/views/StatusDot.h"

#include <QPainter>

StatusDot::StatusDot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) {
    setFixedSize(7, 7);
}

void StatusDot::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(0, 0, 7, 7));
}
