/*
 * Paints an application icon: a rounded tile with a vertical gradient, then a moth on top of it.
 * Every length is a fraction of the side `s`, so the drawing keeps its proportions at each size.
 * The name selects only the two gradient colours and the body shade derived from them.
 */
#include "promotion/views/PromoIcons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace PromoIcons {

QPixmap icon(const QString& name, int size, qreal devicePixelRatio) {
    QColor top(0x8A, 0x8F, 0x98);
    QColor bottom(0x5C, 0x61, 0x6B);
    if (name == u"PixmothIcon"_s) {
        top = QColor(0x2F, 0xC4, 0xB2);
        bottom = QColor(0x13, 0x7F, 0x8C);
    } else if (name == u"TagmothIcon"_s) {
        top = QColor(0xF6, 0xB9, 0x3B);
        bottom = QColor(0xD9, 0x6A, 0x1C);
    }
    // The pixmap is allocated in device pixels: size 32 at ratio 2 gives 64 x 64, while the
    // painter still works in 32 logical units because of the ratio set next.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, which would show outside the rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);

    // The moth: two pairs of wings around a slim body, and two antennae.
    p.setBrush(QColor(255, 255, 255, 235));
    const QPointF centre(s / 2, s * 0.52);
    // The paths describe the right-hand wings; side -1 mirrors them about the centre line.
    for (int side : {-1, 1}) {
        p.save();
        p.translate(centre);
        p.scale(side, 1);
        QPainterPath upper;
        upper.moveTo(0, -s * 0.05);
        upper.cubicTo(s * 0.12, -s * 0.30, s * 0.36, -s * 0.28, s * 0.34, -s * 0.08);
        upper.cubicTo(s * 0.32, s * 0.04, s * 0.12, s * 0.04, 0, s * 0.02);
        p.drawPath(upper);
        QPainterPath lower;
        lower.moveTo(0, s * 0.03);
        lower.cubicTo(s * 0.14, s * 0.06, s * 0.26, s * 0.12, s * 0.20, s * 0.24);
        lower.cubicTo(s * 0.14, s * 0.32, s * 0.04, s * 0.22, 0, s * 0.12);
        p.drawPath(lower);
        p.restore();
    }
    // Painted after the wings, so that the body covers the line where the two halves meet.
    p.setBrush(bottom.darker(130));
    p.drawRoundedRect(QRectF(centre.x() - s * 0.03, centre.y() - s * 0.14, s * 0.06, s * 0.34), s * 0.03,
                      s * 0.03);
    p.setPen(QPen(QColor(255, 255, 255, 235), s * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(centre.x() - s * 0.01, centre.y() - s * 0.13),
               QPointF(centre.x() - s * 0.09, centre.y() - s * 0.28));
    p.drawLine(QPointF(centre.x() + s * 0.01, centre.y() - s * 0.13),
               QPointF(centre.x() + s * 0.09, centre.y() - s * 0.28));
    return pixmap;
}

}  // namespace PromoIcons
