/*
 * Renders SVG text to pixels and boils the difference between two images down to three numbers.
 * The functions that parse SVG make sure a GUI application exists before they build a renderer. A
 * failed rendering comes back as a null image, which compareImages gives the worst score, so a
 * drawing that did not render cannot pass for a match.
 */
#include "SvgRaster.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>

#include "support/GuiApplication.h"

namespace plumet::test {

QImage rasterizeSvg(const QByteArray& svg, QSize size) {
    ensureGuiApplication();
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty()) return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so whatever the drawing leaves bare must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

QSize svgDefaultSize(const QByteArray& svg) {
    ensureGuiApplication();
    QSvgRenderer renderer(svg);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

ImageDifference compareImages(const QImage& a, const QImage& b, int tolerance) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return {255.0, 1.0, 255};
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double total = 0.0;
    qint64 off = 0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d[4] = {
                std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))};
            total += d[0] + d[1] + d[2] + d[3];
            // A pixel counts once however many channels are off, and a difference equal to the
            // tolerance passes: at 32, a 32 is let through and a 33 counts.
            if (std::max({d[0], d[1], d[2], d[3]}) > tolerance) ++off;
            largest = std::max({largest, d[0], d[1], d[2], d[3]});
        }
    }
    const double pixels = double(x.width()) * double(x.height());
    if (pixels == 0.0) return {};
    // One pixel of a 2 x 2 image off by 40 in one channel gives a mean of 40 / 16 = 2.5, a share
    // of 0.25 and a largest of 40.
    return {total / (pixels * 4.0), double(off) / pixels, largest};
}

}  // namespace plumet::test
