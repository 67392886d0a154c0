#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <memory>
#include <vector>

class QPainter;
class QSvgRenderer;
class QThread;

// An SVG document drawn by Qt SVG whole: the road every picture of an SVG
// takes (preview, thumbnails, Quick Look, benchmarks). Long path data that
// Qt SVG would cut is prepared first (SVGForQt); other documents go to Qt
// SVG as they are. The calls follow QSvgRenderer's.
//
// Threading: one thread at a time, like QSvgRenderer; made on one thread, it
// may be drawn on another after `moveToThread`.
class SVGDrawing {
public:
    explicit SVGDrawing(const QByteArray& data);
    ~SVGDrawing();
    SVGDrawing(const SVGDrawing&) = delete;
    SVGDrawing& operator=(const SVGDrawing&) = delete;

    bool isValid() const;
    QSize defaultSize() const;
    QRectF viewBoxF() const;
    void setViewBox(const QRectF& viewBox);
    void setAspectRatioMode(Qt::AspectRatioMode mode);
    // Draws into `bounds` (the painter's device when empty), as QSvgRenderer does.
    void render(QPainter* painter, const QRectF& bounds = QRectF());

    // Hands the parsed documents to `thread` (call on the thread that made them).
    void moveToThread(QThread* thread);

    // Documents Qt SVG draws for this one: 1 unless long paths were found.
    int documentCount() const { return int(m_documents.size()); }

private:
    struct Group;
    std::vector<std::unique_ptr<QSvgRenderer>> m_documents;
    std::vector<Group> m_groups;
    Qt::AspectRatioMode m_aspectRatioMode = Qt::IgnoreAspectRatio;
};
