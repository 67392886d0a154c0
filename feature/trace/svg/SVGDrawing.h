#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <memory>
#include <vector>

#include "trace/records/CancelToken.h"

class QPainter;
class QPainterPath;
class QSvgRenderer;
class QThread;

// An SVG document drawn by Qt SVG whole: the road every picture of an SVG
// takes (preview, thumbnails, Quick Look, benchmarks). Long path data that
// Qt SVG would cut is prepared first (SVGForQt); other documents go to Qt
// SVG as they are. The calls follow QSvgRenderer's.
//
// A draw can be stopped: it checks its token between documents, and draws a
// large path of its own in tiles of the image, checking between them.
//
// Threading: one thread at a time, like QSvgRenderer; made on one thread, it
// may be drawn on another after `moveToThread`.
class SVGDrawing {
public:
    // Preparing stops early, leaving an invalid drawing, once `cancel` is cancelled.
    explicit SVGDrawing(const QByteArray& data, const CancelToken& cancel = CancelToken());
    ~SVGDrawing();
    SVGDrawing(const SVGDrawing&) = delete;
    SVGDrawing& operator=(const SVGDrawing&) = delete;

    bool isValid() const;
    QSize defaultSize() const;
    QRectF viewBoxF() const;
    void setViewBox(const QRectF& viewBox);
    void setAspectRatioMode(Qt::AspectRatioMode mode);
    // Draws into `bounds` (the painter's device when empty), as QSvgRenderer
    // does; once `cancel` is cancelled it stops at the next check, leaving
    // the picture unfinished.
    void render(QPainter* painter, const QRectF& bounds = QRectF(),
                const CancelToken& cancel = CancelToken());

    // Hands the parsed documents to `thread` (call on the thread that made them).
    void moveToThread(QThread* thread);

    // Documents Qt SVG draws for this one: 1 unless long paths were found.
    int documentCount() const { return int(m_documents.size()); }

    // Draws `path` with the painter's pen and brush, as drawPath does. Into
    // an image, a large fill goes in tiles, each with the subpaths that reach
    // it, and a long or wide stroke in tiles of the pieces that reach them
    // (StrokeTiles), pixel for pixel: much faster, and the draw can stop
    // between tiles.
    static void drawPathInTiles(QPainter* painter, const QPainterPath& path, const CancelToken& cancel);

private:
    struct Group;
    std::vector<std::unique_ptr<QSvgRenderer>> m_documents;
    std::vector<Group> m_groups;
    Qt::AspectRatioMode m_aspectRatioMode = Qt::IgnoreAspectRatio;
};
