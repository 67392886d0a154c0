/*
 * Turns image data into a bitmap that fits a square of the given side, trying it as an SVG
 * drawing, then as a raster image, and drawing a placeholder when neither gives a usable size.
 * Images are scaled down to fit but never enlarged. No image is returned when the bitmap itself
 * cannot be made. A separate helper reads a file's size.
 */
#include "trace/svg/SVGThumbnailGenerator.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "trace/svg/SVGDrawing.h"

namespace {

QImage makeBitmap(double width, double height) {
    const double w = std::trunc(width);
    const double h = std::trunc(height);
    // The negated test also refuses NaN, and it must precede the casts because an out-of-range
    // double has no defined int value. A side below 1 truncates to 0 and gives a null image.
    if (!(w >= 1 && h >= 1 && w <= 32767 && h <= 32767)) return {};
    QImage bitmap(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is cleared before anything is painted over it.
    if (!bitmap.isNull()) bitmap.fill(Qt::transparent);
    return bitmap;
}

}  // namespace

std::optional<QImage> SVGThumbnailGenerator::thumbnail(const QByteArray& data, double size) {
    SVGDrawing renderer(data);
    QImage raster;
    QSizeF natural;
    if (renderer.isValid()) {
        natural = renderer.defaultSize();
    } else if (raster.loadFromData(data)) {
        natural = raster.size();
    }

    // If neither reader accepts the data, the size is still the invalid default, which counts as
    // empty and leads to the placeholder.
    if (!natural.isEmpty()) {
        // A 400 by 200 image at size 100 takes min(0.25, 0.5, 1) and becomes 100 by 50. A 1000 by
        // 2 image becomes 100 by 0.2, whose height truncates to 0, so nothing is returned.
        const double scale = std::min({size / natural.width(), size / natural.height(), 1.0});
        const QSizeF target(natural.width() * scale, natural.height() * scale);
        QImage bitmap = makeBitmap(target.width(), target.height());
        if (bitmap.isNull()) return std::nullopt;
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The rectangle keeps the fractions the bitmap lost, preserving the proportions; less than
        // a pixel is cut at the right and bottom.
        const QRectF rect(QPointF(0, 0), target);
        if (renderer.isValid())
            renderer.render(&painter, rect);
        else
            painter.drawImage(rect, raster);
        painter.end();
        return bitmap;
    }

    QImage bitmap = makeBitmap(size, size);
    if (bitmap.isNull()) return std::nullopt;
    QPainter painter(&bitmap);
    drawPlaceholder(painter, QRectF(0, 0, size, size));
    painter.end();
    return bitmap;
}

void SVGThumbnailGenerator::drawPlaceholder(QPainter& painter, const QRectF& rect) {
    // Paired with the restore at the end, so the caller's pen, font and hints survive.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, 4.0, 4.0);
    painter.fillPath(path, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    painter.setPen(QPen(QColor(0, 0, 0, 66), 1.0));  // tertiary label grey
    painter.drawPath(path);

    // Text needs the font database of a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QFont font;
        font.setPixelSize(24);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0, 128));  // secondary label grey
        const QString label = QStringLiteral("SVG");
        const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, label);
        // The label keeps its 24 pixel font whatever the rectangle's size, so it can overhang a
        // small one.
        const QRectF textRect(rect.center().x() - textSize.width() / 2,
                              rect.center().y() - textSize.height() / 2, textSize.width(), textSize.height());
        painter.drawText(textRect, Qt::AlignCenter, label);
    }
    painter.restore();
}

std::optional<qint64> fileSize(const QString& path) {
    const QFileInfo info(path);
    // Keeps a missing file apart from an empty one, which gives 0.
    if (!info.exists()) return std::nullopt;
    return info.size();
}
