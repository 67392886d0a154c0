/*
 * Paints small symbols into pixmaps and makes the busy bar. The icons go through iconFrom(), which
 * prefers the theme and otherwise has painted() run a paint function once per pixel ratio; the
 * arrow goes to painted() directly. Coordinates are fractions of the side, so one drawing serves
 * any size.
 */
#include "KilnApps/views/KilnSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

using namespace Qt::StringLiterals;

namespace KilnSymbols {
namespace {

template <typename Paint>
QPixmap painted(int size, qreal dpr, Paint paint) {
    // The buffer has size times dpr pixels while painting stays in logical units: size 16 at ratio
    // 2 gives 32 by 32 pixels, still drawn from 0 to 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, qreal(size));
    return pixmap;
}

QIcon iconFrom(const QString& themeName, int size, const QColor& color,
               void (*paint)(QPainter&, qreal, const QColor&)) {
    // A theme icon keeps its own colours; `color` applies only to the paintings.
    if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(painted(size, dpr, [&](QPainter& p, qreal s) { paint(p, s, color); }));
    }
    return icon;
}

void paintNetworkError(QPainter& p, qreal s, const QColor& color) {
    // Three arcs of a wireless signal, and an exclamation mark beside them.
    QPen pen(color, s * 0.07, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QPointF base(s * 0.40, s * 0.78);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = s * 0.16 * i;
        // Angles are in sixteenths of a degree: a span of 90 starting at 45, so each arc is
        // centred above the base. At s = 48 the radii are 7.68, 15.36 and 23.04.
        p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(base.x(), base.y() - s * 0.02), s * 0.05, s * 0.05);
    p.drawRoundedRect(QRectF(s * 0.80, s * 0.30, s * 0.08, s * 0.38), s * 0.04, s * 0.04);
    p.drawEllipse(QPointF(s * 0.84, s * 0.80), s * 0.05, s * 0.05);
}

void paintCloseCircle(QPainter& p, qreal s, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    // The cross is cut out of the disc.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode writes transparency whatever the pen's colour, so black has no meaning here.
    QPen pen(Qt::black, s * 0.1, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
    p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
}

}  // namespace

QIcon networkError(const QColor& color) {
    return iconFrom(u"network-error"_s, 48, color, &paintNetworkError);
}

QIcon closeCircle(const QColor& color) {
    return iconFrom(u"window-close"_s, 16, color, &paintCloseCircle);
}

QPixmap arrowUpForward(int size, const QColor& color, qreal devicePixelRatio) {
    return painted(size, devicePixelRatio, [&](QPainter& p, qreal s) {
        QPen pen(color, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawLine(QPointF(s * 0.2, s * 0.8), QPointF(s * 0.78, s * 0.22));
        QPainterPath head;
        head.moveTo(s * 0.35, s * 0.2);
        head.lineTo(s * 0.8, s * 0.2);
        head.lineTo(s * 0.8, s * 0.65);
        p.drawPath(head);
    });
}

QProgressBar* busyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // A range from 0 to 0 makes QProgressBar show endless motion instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(100);
    bar->setMaximumHeight(8);
    bar->setAccessibleName(QObject::tr("Loading"));
    return bar;
}

}  // namespace KilnSymbols
