#pragma once
// Comparing a traced drawing (rasterised with SvgRaster.h) with its source
// image, both composited over white, for tests that check a trace by how it
// looks.

#include <QImage>

namespace plumet::test {

// The image composited over white (alpha applied), as opaque RGB32.
QImage overWhite(const QImage& image);

// Mean absolute difference over the red, green and blue channels of both
// images composited over white, 0..255; 255 for null or differently sized
// images.
double meanChannelErrorOverWhite(const QImage& a, const QImage& b);

}  // namespace plumet::test
