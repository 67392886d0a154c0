#include "TraceRaster.h"

#include <QPainter>
#include <cstdlib>

namespace plumet::test {

QImage overWhite(const QImage& image) {
    if (image.isNull()) return QImage();
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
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
    const double samples = double(x.width()) * double(x.height()) * 3.0;
    return samples > 0.0 ? total / samples : 0.0;
}

}  // namespace plumet::test
