#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <memory>
#include <optional>

#include "preview/VectorRasterizer.h"

class QObject;

// A decoded pane picture: what a pane draws at once, the size it lays the
// picture out in, and for an SVG the rasterizer of its deep-zoom tiles.
// Copies share the bitmap and the rasterizer.
struct DecodedPreviewImage {
    // A raster image itself; for an SVG a whole-document bitmap of at most
    // 600 pixels on its longer side.
    QImage image;
    // Raster: pixels. SVG: the document's own size in points (not the bitmap's).
    QSizeF pixelSize;
    // Present exactly for an SVG.
    std::shared_ptr<VectorRasterizer> rasterizer;

    static constexpr double kPreviewSide = 600.0;

    struct Prepared {
        QImage image;
        QSizeF pixelSize;
        bool isVector = false;
    };

    // "<svg" in the first 1024 bytes, whose first non-blank byte (after a
    // UTF-8 byte-order mark) is "<".
    static bool isSVGData(const QByteArray& data);
    // An SVG's size in points: the root's width and height (read from the
    // root alone), else its viewBox, else the renderer's default; none when
    // it has to be loaded for that and does not load.
    static std::optional<QSizeF> svgDocumentSize(const QByteArray& data);
    // The heavy part, any thread. None for anything unreadable or empty, and
    // once `cancel` is cancelled.
    static std::optional<Prepared> prepare(const QByteArray& data, const CancelToken& cancel = CancelToken());
    // Prepares on TaskPools::userInitiated() and assembles on `context`'s
    // (the GUI) thread; the preparing stops once `context` goes. With
    // `previous` of the same document size, the new rasterizer starts with
    // the previous tile, marked stale.
    static QFuture<std::optional<DecodedPreviewImage>> decode(
        QObject* context, const QByteArray& data, std::optional<DecodedPreviewImage> previous = {});
    // The GUI-thread half of decode.
    static std::optional<DecodedPreviewImage> assemble(const QByteArray& data,
                                                       std::optional<Prepared> prepared,
                                                       const std::optional<DecodedPreviewImage>& previous);
};
