#include "batch/Thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGThumbnailGenerator.h"

using namespace Qt::StringLiterals;

namespace Thumbnails {

std::optional<QSizeF> targetSize(const QSizeF& size) {
    const double ratio = size.width() / size.height();
    if (!std::isfinite(ratio) || ratio <= 0.0) return std::nullopt;
    if (ratio <= 1.0) return QSizeF(ratio * kLongerSide, kLongerSide);
    return QSizeF(kLongerSide, kLongerSide / ratio);
}

std::optional<QImage> drawThumbnail(const std::function<void(QPainter&, const QRectF&)>& draw,
                                    const QSizeF& size) {
    const double w = std::trunc(size.width());
    const double h = std::trunc(size.height());
    if (!(w >= 1.0 && h >= 1.0 && w <= 4096.0 && h <= 4096.0)) return std::nullopt;
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(0, 0, w, h));
    painter.end();
    return image;
}

namespace {

std::optional<Thumbnail> svgThumbnail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    SVGDrawing renderer(data);
    const QSizeF size = renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
    std::optional<QImage> image;
    if (size.width() > 0 && size.height() > 0) {
        if (const auto target = targetSize(size))
            image = drawThumbnail(
                [&](QPainter& painter, const QRectF& rect) { renderer.render(&painter, rect); }, *target);
    } else {
        // Nothing to draw: the neutral placeholder, square.
        image =
            drawThumbnail([](QPainter& painter,
                             const QRectF& rect) { SVGThumbnailGenerator::drawPlaceholder(painter, rect); },
                          QSizeF(kLongerSide, kLongerSide));
    }
    if (!image) return std::nullopt;
    return Thumbnail{*image, std::nullopt};
}

std::optional<Thumbnail> rasterThumbnail(const QString& path, qint64 memoryBudget) {
    // From the header first: a thumbnail is never worth more memory than a
    // trace may take, and a file that is no image is not read blind.
    try {
        TraceMemoryBudget::checkReducedDecodingFile(path, int(kLongerSide), memoryBudget);
    } catch (...) {
        return std::nullopt;
    }
    QImageReader reader(path);
    if (!reader.canRead()) {
        // HEIC and anything else Qt's plugins do not read.
        QImage decoded;
        try {
            decoded = ImageFileDecoder::decode(path);
        } catch (...) {
            return std::nullopt;
        }
        const auto target = targetSize(QSizeF(decoded.size()));
        if (!target) return std::nullopt;
        auto image = drawThumbnail(
            [&](QPainter& painter, const QRectF& rect) { painter.drawImage(rect, decoded); }, *target);
        if (!image) return std::nullopt;
        return Thumbnail{*image, qint64(decoded.width()) * decoded.height()};
    }
    // The largest image of the file gives the pixel count.
    const QSize first = reader.size();
    std::optional<qint64> pixelCount;
    // Counted by a fresh reader: after a header read some plugins answer 1.
    const int count = QImageReader(path).imageCount();
    for (int i = 1; i < count; ++i) {
        // A reader of its own per image: some plugins keep the first image's
        // header once read.
        QImageReader page(path);
        if (!page.jumpToImage(i)) break;
        QSize size = page.size();
        if (!size.isValid() || size == first) size = page.read().size();
        if (size.isValid())
            pixelCount = std::max(pixelCount.value_or(0), qint64(size.width()) * size.height());
    }
    if (first.isValid())
        pixelCount = std::max(pixelCount.value_or(0), qint64(first.width()) * first.height());

    QImageReader decoder(path);
    std::optional<QSizeF> target = first.isValid() ? targetSize(QSizeF(first)) : std::nullopt;
    QImage decoded;
    if (target) {
        decoder.setScaledSize(QSize(std::max(1, int(target->width())), std::max(1, int(target->height()))));
        decoded = decoder.read();
    } else {
        decoded = decoder.read();
        if (!decoded.isNull()) {
            target = targetSize(QSizeF(decoded.size()));
            pixelCount = std::max(pixelCount.value_or(0), qint64(decoded.width()) * decoded.height());
        }
    }
    if (decoded.isNull() || !target) return std::nullopt;
    auto image = drawThumbnail(
        [&](QPainter& painter, const QRectF& rect) { painter.drawImage(rect, decoded); }, *target);
    if (!image) return std::nullopt;
    return Thumbnail{*image, pixelCount};
}

}  // namespace

std::optional<Thumbnail> makeThumbnail(const QString& path) {
    return makeThumbnail(path, TraceMemoryBudget::systemBudget());
}

std::optional<Thumbnail> makeThumbnail(const QString& path, qint64 memoryBudget) {
    // A FIFO or a device would hold a pool thread for good.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (QFileInfo(path).suffix().toLower() == u"svg"_s) return svgThumbnail(path);
    return rasterThumbnail(path, memoryBudget);
}

QFuture<void> loadThumbnail(const ProcessingTaskPtr& task, QObject* context) {
    const QString path = task->sourceURL().toLocalFile();
    const qint64 budget = TraceMemoryBudget::budget(SettingsStore::shared());
    return QtConcurrent::run(TaskPools::userInitiated(),
                             [path, budget] { return makeThumbnail(path, budget); })
        .then(context, [task](const std::optional<Thumbnail>& thumbnail) {
            if (!thumbnail) return;
            task->setThumbnailImage(thumbnail->image);
            if (thumbnail->pixelCount && *thumbnail->pixelCount >= 1)
                task->setSourcePixelCount(*thumbnail->pixelCount);
        });
}

}  // namespace Thumbnails
