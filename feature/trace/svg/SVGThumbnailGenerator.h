#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

// Renders SVG bytes into a small image that fits a square; bytes that do not
// render give a neutral "SVG" placeholder. Stateless; any thread.
class SVGThumbnailGenerator final {
public:
    // `size`: the square's edge in pixels, positive and finite. The result is
    // never enlarged beyond the document's own size; none when no bitmap can
    // be made (a side that truncates to 0).
    static std::optional<QImage> thumbnail(const QByteArray& data, double size);

    static void drawPlaceholder(QPainter& painter, const QRectF& rect);

    SVGThumbnailGenerator() = delete;
};

// Size in bytes of the file at `path`; none when it cannot be read.
std::optional<qint64> fileSize(const QString& path);
