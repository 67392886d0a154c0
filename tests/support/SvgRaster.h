#pragma once
// Rasterising SVG text and comparing images, for tests that check drawings
// by their pixels.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace plumet::test {

// The SVG rendered with QSvgRenderer onto a transparent ARGB32 image of `size`
// (premultiplied). A null image when the text does not parse as SVG. Makes sure
// a GUI application exists (text needs fonts).
QImage rasterizeSvg(const QByteArray& svg, QSize size);

// The size the document asks for (its default size), or an empty size.
QSize svgDefaultSize(const QByteArray& svg);

struct ImageDifference {
    double meanAbsoluteError = 0.0;  // mean over all pixels and all four channels, 0..255
    double shareOff = 0.0;           // share of pixels with any channel off by more than the tolerance, 0..1
    int largest = 0;                 // the largest difference of any channel of any pixel, 0..255
};

// Both images converted to ARGB32 premultiplied; images of different sizes (or
// null ones) compare as completely different (255, 1 and 255).
ImageDifference compareImages(const QImage& a, const QImage& b, int tolerance = 32);

// The share of pixels that differ by more than `tolerance` in any channel.
inline double shareOffBy(const QImage& a, const QImage& b, int tolerance) {
    return compareImages(a, b, tolerance).shareOff;
}

}  // namespace plumet::test
