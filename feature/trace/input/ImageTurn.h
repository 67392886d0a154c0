#pragma once

#include <QImage>
#include <QImageIOHandler>

// The orientation a file states, applied by hand after the image is in
// sRGB: a quarter-turned copy from Qt 6.4 (its reader's own turn among
// them) carries no colour space, so a picture turned first would never be
// converted.
namespace ImageTurn {

// Turns `image` as Qt's reader would: mirrors first, then a quarter turn
// clockwise. The result keeps the colour space; null when out of memory.
void apply(QImage& image, QImageIOHandler::Transformations turn);

}  // namespace ImageTurn
