#pragma once
// Rendering traced SVG back to pixels and comparing it with the source
// image, both composited over white, for tests that check a trace by how it
// looks.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace plumet::test {

// The SVG drawn with QSvgRenderer over a white ARGB32 image of `size`; a
// null image when the text is not valid SVG. Needs a QGuiApplication.
QImage renderSvgOverWhite(const QByteArray& svg, QSize size);

// The image composited over white (alpha applied), as opaque RGB32.
QImage overWhite(const QImage& image);

// Mean absolute difference over the red, green and blue channels of both
// images composited over white, 0..255; 255 for null or differently sized
// images.
double meanChannelErrorOverWhite(const QImage& a, const QImage& b);

}  // namespace plumet::test
