/*
 * Turns the bytes of an image file into a picture ready to paint, or into nothing when that fails.
 * decode() runs prepare() as a pool task, where the data is recognised as SVG or raster and
 * rendered, and passes the outcome to assemble() in the GUI context, which adds a rasterizer for
 * vector pictures. One cancel token links the task to the life of the context object and to
 * application quit.
 */
#include "preview/DecodedPreviewImage.h"

#include <QSvgRenderer>
#include <algorithm>
#include <exception>

#include "shell/GuiContinuation.h"
#include "shell/TaskPools.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/svg/SVGViewBox.h"

bool DecodedPreviewImage::isSVGData(const QByteArray& data) {
    // The view copies nothing and limits the check to the first 1024 bytes, so an svg tag that
    // begins later is not recognised and the data goes to the raster decoder.
    QByteArrayView window(data.constData(), std::min<qsizetype>(data.size(), 1024));
    if (window.startsWith("\xEF\xBB\xBF")) window = window.sliced(3);
    qsizetype i = 0;
    while (i < window.size() &&
           (window[i] == '\t' || window[i] == '\n' || window[i] == '\r' || window[i] == ' '))
        ++i;
    // Blank or empty data ends here too. The svg tag itself may come later in the window, after an
    // XML declaration or a comment.
    if (i >= window.size() || window[i] != '<') return false;
    return window.indexOf(QByteArrayView("<svg")) >= 0;
}

std::optional<QSizeF> DecodedPreviewImage::svgDocumentSize(const QByteArray& data) {
    // The root's own width and height need no parse of the whole document
    // (a large one takes long); whether it draws shows when it is drawn.
    if (const auto range = SVGViewBox::rootTagRange(data)) {
        const QString tag = QString::fromUtf8(data.constData() + range->begin, range->end - range->begin);
        std::optional<double> width, height;
        for (const SVGViewBox::Attribute& a : SVGViewBox::attributes(tag)) {
            // The first width that yields a value is kept. Unless both width and height are found,
            // the whole document is parsed below.
            if (a.name == u"width" && !width) width = SVGViewBox::parseLength(a.value);
            if (a.name == u"height" && !height) height = SVGViewBox::parseLength(a.value);
        }
        if (width && height) return QSizeF(*width, *height);
    }
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) return std::nullopt;
    const QRectF viewBox = renderer.viewBoxF();
    // The viewBox comes first because it can hold fractions, while defaultSize() is in whole
    // numbers.
    if (viewBox.width() > 0 && viewBox.height() > 0) return viewBox.size();
    return QSizeF(renderer.defaultSize());
}

std::optional<DecodedPreviewImage::Prepared> DecodedPreviewImage::prepare(const QByteArray& data,
                                                                          const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    if (isSVGData(data)) {
        const auto size = svgDocumentSize(data);
        // The negated tests also reject NaN, so no unusable size reaches the division or the
        // renderer.
        if (!size || !(size->width() > 0) || !(size->height() > 0)) return std::nullopt;
        const double longer = std::max(size->width(), size->height());
        // Shrinks but never enlarges: a longer side of twice kPreviewSide gives 0.5, a smaller
        // document stays at 1. The size handed on is still the document's, not that of the scaled
        // image.
        const double scale = longer > 0 ? std::min(kPreviewSide / longer, 1.0) : 1.0;
        auto tile = VectorRasterizer::renderTile({QRectF(QPointF(0, 0), *size), scale}, data, *size, cancel);
        if (!tile) return std::nullopt;
        return Prepared{std::move(tile->image), *size, true};
    }
    try {
        QImage image = ImageFileDecoder::decode(data);
        // The format the painter draws fastest.
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Checked after the conversion, which itself returns a null image when it fails.
        if (image.isNull()) return std::nullopt;
        const QSizeF size(image.width(), image.height());
        return Prepared{std::move(image), size, false};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DecodedPreviewImage> DecodedPreviewImage::assemble(
    const QByteArray& data, std::optional<Prepared> prepared,
    const std::optional<DecodedPreviewImage>& previous) {
    if (!prepared) return std::nullopt;
    DecodedPreviewImage result{std::move(prepared->image), prepared->pixelSize, nullptr};
    if (prepared->isVector) {
        result.rasterizer = VectorRasterizer::create(data, prepared->pixelSize);
        if (!result.rasterizer) return std::nullopt;
        // The old tile is passed on only when the document size is unchanged and the new
        // rasterizer has none of its own. Width and height are compared one by one because
        // QSizeF's == is approximate.
        if (previous && previous->rasterizer && previous->pixelSize.width() == prepared->pixelSize.width() &&
            previous->pixelSize.height() == prepared->pixelSize.height() && !result.rasterizer->tile() &&
            previous->rasterizer->tile())
            result.rasterizer->adoptStaleTile(*previous->rasterizer->tile());
    }
    return result;
}

QFuture<std::optional<DecodedPreviewImage>> DecodedPreviewImage::decode(
    QObject* context, const QByteArray& data, std::optional<DecodedPreviewImage> previous) {
    // A closed window's picture is not finished.
    const CancelToken cancel;
    // Shared because the continuation has to undo a connection that is made before it exists.
    // Without a context it stays empty, and disconnecting it does nothing.
    auto closed = std::make_shared<QMetaObject::Connection>();
    if (context) *closed = QObject::connect(context, &QObject::destroyed, [cancel] { cancel.cancel(); });
    return TaskPools::run(TaskPools::userInitiated(),
                          [data, cancel] {
                              // A picture is not worth the quit's wait: it stops at its next check.
                              const TaskPools::CancelAtQuit tied(cancel);
                              return prepare(data, cancel);
                          })
        .then(guiContext(), [closed, assembled = guardedBy(context, [data, previous = std::move(previous)](
                                                                        std::optional<Prepared> prepared) {
                                         return assemble(data, std::move(prepared), previous);
                                     })](std::optional<Prepared> prepared) mutable {
            // A context that lives on would otherwise collect one destroyed handler for each
            // decode.
            QObject::disconnect(*closed);
            return assembled(std::move(prepared));
        });
}
