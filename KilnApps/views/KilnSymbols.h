#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QProgressBar;
class QWidget;

// The few symbols the maker's views draw, in our own hand: an icon theme's
// symbol is used when the desktop has one, else these paintings.
//
// Threading: GUI thread.
namespace KilnSymbols {

// A network with an exclamation mark: "could not load".
QIcon networkError(const QColor& color);
// An arrow pointing up and to the right: "opens in the browser".
QPixmap arrowUpForward(int size, const QColor& color, qreal devicePixelRatio);
// A filled circle with a cross: "dismiss".
QIcon closeCircle(const QColor& color);

// The small indeterminate progress indicator of the lists of apps.
QProgressBar* busyIndicator(QWidget* parent);

}  // namespace KilnSymbols
