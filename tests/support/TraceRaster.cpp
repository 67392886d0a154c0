/*
 * Scores a drawing against its source image, by mean colour error and by how well ink and edges
 * coincide. Both measures give up on null or differently sized images, then flatten the two over
 * white, so transparent areas count as white paper. The edge score marks edges in the source and
 * ink in the drawing, then looks around each mark for one of the other kind.
 */
#include "TraceRaster.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace plumet::test {

QImage overWhite(const QImage& image) {
    if (image.isNull()) return QImage();
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    // Painting blends by alpha onto the white fill: black at half opacity becomes a mid grey, and
    // a fully transparent pixel stays white whatever colour it holds.
    painter.drawImage(0, 0, image);
    painter.end();
    return out;
}

double meanChannelErrorOverWhite(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 255.0;
    const QImage x = overWhite(a);
    const QImage y = overWhite(b);
    double total = 0.0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            total += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                     std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Three samples a pixel: both images are opaque once flattened, so alpha has nothing to add.
    const double samples = double(x.width()) * double(x.height()) * 3.0;
    return samples > 0.0 ? total / samples : 0.0;
}

namespace {

int channelDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether some marked pixel lies within `reach` (a square) of (x, y).
bool near(const std::vector<char>& marks, int width, int height, int x, int y, int reach) {
    // With a reach of 1 this visits the 3 x 3 square around the pixel, itself included. Positions
    // outside the image are skipped, so marks near the border need no special case.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < width && v < height && marks[size_t(v) * width + u]) return true;
        }
    return false;
}

}  // namespace

EdgeAgreement edgeAgreement(const QImage& source, const QImage& drawing, int reach) {
    if (source.isNull() || drawing.isNull() || source.size() != drawing.size()) return {};
    const QImage x = overWhite(source);
    const QImage y = overWhite(drawing);
    const int w = x.width(), h = x.height();
    // The sum must exceed this: a grey step of 16 levels gives 48 and does not count, a step of 17
    // gives 51 and does.
    constexpr int kClear = 48;  // summed over three channels
    std::vector<char> edges(size_t(w) * h, 0), ink(size_t(w) * h, 0);
    for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        // The last row is compared with itself, as is the last column below, so the picture's
        // border never makes an edge.
        const auto* below = reinterpret_cast<const QRgb*>(x.constScanLine(std::min(row + 1, h - 1)));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const QRgb right = p[std::min(col + 1, w - 1)];
            edges[size_t(row) * w + col] =
                channelDistance(p[col], right) > kClear || channelDistance(p[col], below[col]) > kClear;
            ink[size_t(row) * w + col] = channelDistance(q[col], qRgb(255, 255, 255)) > kClear;
        }
    }
    long inkCount = 0, inkNear = 0, edgeCount = 0, edgeNear = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const size_t i = size_t(row) * w + col;
            if (ink[i]) {
                ++inkCount;
                inkNear += near(edges, w, h, col, row, reach);
            }
            if (edges[i]) {
                ++edgeCount;
                edgeNear += near(ink, w, h, col, row, reach);
            }
        }
    // With 8 of 10 ink pixels near an edge the first share is 0.8. A blank drawing scores 1 there,
    // but 0 for the edges inked when the source has edges, so the two shares must be read
    // together.
    return {inkCount ? double(inkNear) / double(inkCount) : 1.0,
            edgeCount ? double(edgeNear) / double(edgeCount) : 1.0};
}

}  // namespace plumet::test
