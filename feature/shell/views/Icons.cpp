/*
 * Turns a symbol into a QIcon, either from the desktop's icon theme or painted as a vector shape
 * on a 32-unit grid. icon() chooses between the two, and drawn() goes straight to painting. For
 * each pixmap size, one paint() settles the ink colour and opens a canvas, then hands its painter
 * to the other paint(), which holds the shapes. No result is kept, so a second call paints again.
 */
#include "shell/views/Icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "shell/Resources.h"
#include "shell/views/SymbolCanvas.h"

namespace Icons {

namespace {

// An empty name means the symbol has no counterpart in the theme, which makes icon() paint it.
QString themeName(Symbol symbol) {
    switch (symbol) {
        case Symbol::warning:
            return QStringLiteral("dialog-warning");
        case Symbol::folder:
            return QStringLiteral("folder");
        case Symbol::checkmarkCircle:
            return QStringLiteral("emblem-ok-symbolic");
        case Symbol::downloadToApps:
            return QStringLiteral("system-software-install");
        case Symbol::appDashed:
            return QStringLiteral("application-x-executable");
        case Symbol::step1:
        case Symbol::step2:
        case Symbol::step3:
            return {};
    }
    // The switch has no default label, so a compiler can warn about an enumerator without a case;
    // this return covers values outside the enum.
    return {};
}

void paint(QPainter& p, Symbol symbol, const QColor& ink, const QRectF& box) {
    // The stroke width is in grid units and scales with the box: in a 16-pixel box the factor is
    // 16 / 32 = 0.5, so 2.4 becomes 1.2 pixels.
    SymbolCanvas::beginGrid(p, box, 32, ink, 2.4);
    // This is a copy; a change to it reaches the painter only through setPen(), as the dashed case
    // does.
    QPen pen = p.pen();
    switch (symbol) {
        case Symbol::warning: {
            QPainterPath triangle;
            triangle.moveTo(16, 4);
            triangle.lineTo(29, 27);
            triangle.lineTo(3, 27);
            triangle.closeSubpath();
            p.drawPath(triangle);
            p.drawLine(QPointF(16, 12), QPointF(16, 19));
            p.setBrush(ink);
            p.drawEllipse(QPointF(16, 23.2), 0.6, 0.6);
            break;
        }
        case Symbol::folder: {
            QPainterPath folder;
            folder.moveTo(3, 9);
            folder.lineTo(3, 26);
            folder.lineTo(29, 26);
            folder.lineTo(29, 11);
            folder.lineTo(15, 11);
            folder.lineTo(12, 7);
            folder.lineTo(4, 7);
            folder.closeSubpath();
            p.drawPath(folder);
            break;
        }
        case Symbol::checkmarkCircle:
            p.drawEllipse(QPointF(16, 16), 12.5, 12.5);
            p.drawPolyline(QPolygonF{QPointF(10, 16.5), QPointF(14.5, 21), QPointF(22, 11.5)});
            break;
        case Symbol::downloadToApps:
            p.drawRoundedRect(QRectF(4, 9, 24, 20), 5, 5);
            p.drawLine(QPointF(16, 2), QPointF(16, 21));
            p.drawPolyline(QPolygonF{QPointF(10.5, 15.5), QPointF(16, 21), QPointF(21.5, 15.5)});
            break;
        case Symbol::appDashed:
            pen.setStyle(Qt::DashLine);
            p.setPen(pen);
            p.drawRoundedRect(QRectF(4, 4, 24, 24), 6, 6);
            break;
        case Symbol::step1:
        case Symbol::step2:
        case Symbol::step3: {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(16, 16), 14, 14);
            QFont font = QGuiApplication::font();
            // Also in grid units, so the digit grows with the disc: 9 pixels high in a 16-pixel
            // icon, 36 in a 64-pixel one.
            font.setPixelSize(18);
            font.setBold(true);
            p.setFont(font);
            // The digit takes the window's background colour, so it looks cut out of the disc.
            p.setPen(QGuiApplication::palette().color(QPalette::Window));
            const int number = symbol == Symbol::step1 ? 1 : symbol == Symbol::step2 ? 2 : 3;
            p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QString::number(number));
            break;
        }
    }
    // Pairs with the save() in beginGrid(), so the grid transform, pen, brush and font do not leak
    // to the caller.
    p.restore();
}

QPixmap paint(Symbol symbol, const QColor& tint, int size) {
    // The palette is read at the time of the call; pixmaps already painted keep their colour when
    // the palette changes later.
    const QColor ink = tint.isValid() ? tint : QGuiApplication::palette().color(QPalette::WindowText);
    return SymbolCanvas::drawn(size, 1, [&](QPainter& p, const QRectF& box) { paint(p, symbol, ink, box); });
}

}  // namespace

QIcon drawn(Symbol symbol, const QColor& tint) {
    QIcon icon;
    // With several sizes QIcon can scale down from a larger pixmap: a request for 40 is served
    // from the 48 one.
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(paint(symbol, tint, size));
    return icon;
}

QIcon icon(Symbol symbol, const QColor& tint) {
    const QString name = themeName(symbol);
    // A tinted symbol keeps its tint: themed icons carry their own colours.
    if (!tint.isValid() && !name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return drawn(symbol, tint);
}

QIcon applicationIcon() {
    const QString path = Resources::dataFile(QStringLiteral("icons/AppIcon.png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace Icons
