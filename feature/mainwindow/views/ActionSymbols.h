#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The symbols of the toolbar and the main window's sheets, drawn in one
// colour so they follow the palette and need no icon theme.
namespace ActionSymbols {

enum class Symbol {
    arrowClockwise,      // re-vectorize all
    squareArrowUp,       // export
    plus,                // add images
    trash,               // clear all
    gearshape,           // settings
    paintpalette,        // colour reduction
    photo,               // thumbnail placeholder
    warningTriangle,     // the suitability sheet
    folder,              // save location
    folderPerson,        // a custom folder
    folderQuestionmark,  // the save-folder sheet
    folderPlus,
    docOnDoc,
    checkmarkCircle,
    questionmarkCircle,
};

void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);
QIcon icon(Symbol symbol, const QColor& color, int side = 20);

}  // namespace ActionSymbols
