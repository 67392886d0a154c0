#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The main window's small symbols, drawn in one colour so they follow the
// palette and need no icon theme.
namespace MainSymbols {

enum class Symbol {
    arrowClockwise,  // re-vectorize
    eye,             // preview
    folder,          // reveal
    arrowDownTray,   // save as
    xmark,           // remove
    photo,           // thumbnail placeholder
    warningTriangle,
    photoStack,  // the empty state
    plusCircle,  // the drop label
    arrowRight,
};

void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);
QIcon icon(Symbol symbol, const QColor& color, int side = 20);

}  // namespace MainSymbols
