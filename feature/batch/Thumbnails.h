#pragma once

#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

#include "batch/ProcessingTask.h"
#include "settings/ConversionSettings.h"
#include "trace/records/CancelToken.h"

class QObject;
class QThreadPool;
class QPainter;

// The small picture of a task's source shown in its row, and the source's
// pixel count. The longer side is 80; smaller images are scaled up.
namespace Thumbnails {

inline constexpr double kLongerSide = 80.0;

struct Thumbnail {
    QImage image;
    // The first image's pixel count of a raster file; none for SVG.
    std::optional<qint64> pixelCount;
};

// The target size for an image of `size`: its ratio, longer side 80. None
// when the ratio is not finite or not positive.
std::optional<QSizeF> targetSize(const QSizeF& size);

// Draws with `draw` into a new image of `size` (truncated to whole pixels),
// replacing every pixel (Source composition). None when a side truncates to
// 0 or the image cannot be made.
std::optional<QImage> drawThumbnail(const std::function<void(QPainter&, const QRectF&)>& draw,
                                    const QSizeF& size);

// Reads and draws the thumbnail of the file at `path` on `pool` from its
// first frame or page, which also gives the pixel count; none when the file
// cannot be read or decoded, or when its header shows a raster image that a
// trace with `settings` would refuse within `memoryBudget` bytes (nothing is
// decoded then), or when the process's allowance of reduced decodes skips it
// (DecodeAllowance: too large for it, or `cancel` cancelled while it
// waited; no thread waits for it). A decode or an SVG's drawing stops,
// giving none, once `cancel` is cancelled or the quit begins.
QFuture<std::optional<Thumbnail>> startThumbnail(QThreadPool* pool, const QString& path,
                                                 const ConversionSettings& settings, qint64 memoryBudget,
                                                 const CancelToken& cancel = CancelToken());
// The same on the user-initiated pool, waiting on the calling thread (never
// a pool's) for the answer. Without arguments, the default settings and the
// system's spare memory.
std::optional<Thumbnail> makeThumbnail(const QString& path);
std::optional<Thumbnail> makeThumbnail(const QString& path, const ConversionSettings& settings,
                                       qint64 memoryBudget, const CancelToken& cancel = CancelToken());

// Makes the task's thumbnail on the user-initiated pool and stores it (and a
// pixel count of at least 1) on `context`'s thread. The future finishes after
// that, also when there was nothing to store; cancelling `cancel` (the
// task's run) ends a wait for decoding memory or a long drawing at once.
QFuture<void> loadThumbnail(const ProcessingTaskPtr& task, QObject* context,
                            const CancelToken& cancel = CancelToken());

}  // namespace Thumbnails
