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

// How well a drawing of outlines follows the source's colour edges, both
// composited over white: the share of the drawing's ink (pixels off white
// by more than a little) within `reach` pixels of an edge of the source (a
// pixel whose right or lower neighbour differs clearly), and the share of
// those edges with ink within `reach`. Both 0 for null or differently sized
// images; 1 where there is nothing to share.
struct EdgeAgreement {
    double inkOnEdges = 0.0;
    double edgesInked = 0.0;
};
EdgeAgreement edgeAgreement(const QImage& source, const QImage& drawing, int reach);

}  // namespace plumet::test
