#include "batch/Thumbnails.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <cmath>

#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"
#include "trace/input/DecodeAllowance.h"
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

std::optional<Thumbnail> svgThumbnail(const QString& path, const CancelToken& cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    SVGDrawing renderer(data, cancel);
    const QSizeF size = renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
    std::optional<QImage> image;
    if (size.width() > 0 && size.height() > 0) {
        if (const auto target = targetSize(size))
            image = drawThumbnail(
                [&](QPainter& painter, const QRectF& rect) { renderer.render(&painter, rect, cancel); },
                *target);
    } else {
        // Nothing to draw: the neutral placeholder, square.
        image =
            drawThumbnail([](QPainter& painter,
                             const QRectF& rect) { SVGThumbnailGenerator::drawPlaceholder(painter, rect); },
                          QSizeF(kLongerSide, kLongerSide));
    }
    if (!image || cancel.isCancelled()) return std::nullopt;
    return Thumbnail{*image, std::nullopt};
}

// The thumbnail of a raster image from its reduced decode; none when there
// is nothing to draw.
std::optional<Thumbnail> drawnRaster(const QString& path, const QImage& decoded) {
    const std::optional<QSize> full = ImageFileDecoder::probeSize(path);
    const QSize size = full ? *full : decoded.size();
    const auto target = targetSize(QSizeF(size));
    if (!target) return std::nullopt;
    auto image = drawThumbnail(
        [&](QPainter& painter, const QRectF& rect) { painter.drawImage(rect, decoded); }, *target);
    if (!image) return std::nullopt;
    return Thumbnail{*image, qint64(size.width()) * size.height()};
}

}  // namespace

QFuture<std::optional<Thumbnail>> startThumbnail(QThreadPool* pool, const QString& path,
                                                 const ConversionSettings& settings, qint64 memoryBudget,
                                                 const CancelToken& cancel) {
    using Made = std::optional<Thumbnail>;
    // A FIFO or a device would hold a pool thread for good.
    if (!QFileInfo(path).isFile()) return QtFuture::makeReadyFuture(Made());
    if (QFileInfo(path).suffix().toLower() == u"svg"_s)
        return TaskPools::run(
            pool,
            [path, cancel] {
                // Not kept at quit: it stops there, whatever its caller's token.
                const TaskPools::StopAtQuit stop(cancel);
                return svgThumbnail(path, stop.token());
            },
            TaskPools::thumbnailPriority);
    // From the header first: an image the trace would refuse is not decoded
    // for its picture, a file that is no image is not read blind, and the
    // decode takes its turn for the memory all reduced decodes share. The
    // first frame or page alone: an animation or a multi-page file is never
    // walked. Drawn in the decode's own job; nothing for a decode that failed.
    // A decode dropped at quit ends the chain cancelled, this step skipped
    // (no onFailed: Qt 6.4's reads a result a cancelled future lacks).
    return DecodeAllowance::shared()
        .decodeReduced(pool, path, int(kLongerSide), settings, memoryBudget, cancel,
                       TaskPools::thumbnailPriority)
        .then([path](QFuture<std::optional<QImage>> decoded) -> Made {
            std::optional<QImage> image;
            try {
                image = decoded.result();
            } catch (...) {
                return std::nullopt;
            }
            if (!image) return std::nullopt;
            return drawnRaster(path, *image);
        });
}

std::optional<Thumbnail> makeThumbnail(const QString& path) {
    return makeThumbnail(path, ConversionSettings::defaults(), TraceMemoryBudget::systemBudget());
}

std::optional<Thumbnail> makeThumbnail(const QString& path, const ConversionSettings& settings,
                                       qint64 memoryBudget, const CancelToken& cancel) {
    QFuture<std::optional<Thumbnail>> made =
        startThumbnail(TaskPools::userInitiated(), path, settings, memoryBudget, cancel);
    made.waitForFinished();
    // None too when the pool dropped the work (at quit).
    return made.resultCount() > 0 ? made.result() : std::nullopt;
}

QFuture<void> loadThumbnail(const ProcessingTaskPtr& task, QObject* context, const CancelToken& cancel) {
    const QString path = task->sourceURL().toLocalFile();
    const ConversionSettings settings = task->conversionSettings();
    const qint64 budget = TraceMemoryBudget::budget(SettingsStore::shared());
    return startThumbnail(TaskPools::userInitiated(), path, settings, budget, cancel)
        .then(context, [task](const std::optional<Thumbnail>& thumbnail) {
            if (!thumbnail) return;
            task->setThumbnailImage(thumbnail->image);
            if (thumbnail->pixelCount && *thumbnail->pixelCount >= 1)
                task->setSourcePixelCount(*thumbnail->pixelCount);
        });
}

}  // namespace Thumbnails
