/*
 * Draws an SVG as a run of Qt SVG documents with long paths painted directly between them. The
 * constructor parses the prepared documents and keeps each long path as a group with its paint and
 * a transform read from its document. Document i is painted before group i, and group i before
 * document i + 1, which keeps the SVG's stacking order. render maps a group from the view box to
 * the bounds itself, then passes fill and stroke separately to drawPathInTiles, which splits large
 * work over tiles of an image.
 */
#include "trace/svg/SVGDrawing.h"

#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "trace/svg/SVGForQt.h"
#include "trace/svg/SVGPathReader.h"
#include "trace/svg/StrokeTiles.h"

namespace {

// A filled path of fewer elements is drawn in one go; a larger one in tiles
// of these sides (pixels).
constexpr int kBandElements = 40'000;
constexpr int kSmallestTile = 64;
constexpr int kLargestTile = 512;

}  // namespace

// A long path taken out of the SVG, painted right after the document of the same index. The
// constructor fills it by position, so the order of the fields matters.
struct SVGDrawing::Group {
    QPainterPath path;
    QBrush brush;
    QPen pen;
    double opacity = 1, fillOpacity = 1, strokeOpacity = 1;
    // From the path's user space to the document's.
    QTransform transform;
};

SVGDrawing::SVGDrawing(const QByteArray& data, const CancelToken& cancel) {
    SVGForQt::Prepared prepared = SVGForQt::prepare(data, cancel);
    for (qsizetype i = 0; i < prepared.documents.size(); ++i) {
        // Parsing is the slow part, so the token is checked before each document. Clearing them
        // makes isValid false, so a half-read SVG is never taken for a whole one.
        if (cancel.isCancelled()) {
            m_documents.clear();
            return;
        }
        auto document = std::make_unique<QSvgRenderer>(prepared.documents[i]);
        // A still picture: no animation timer.
        document->setFramesPerSecond(0);
        m_documents.push_back(std::move(document));
        prepared.documents[i] = QByteArray();  // parsed: its text is no longer needed
    }
    // A changed SVG has one document more than it has groups; an unchanged one has a single
    // document and no groups.
    for (qsizetype i = 0; i < prepared.groups.size() && size_t(i) < m_documents.size(); ++i) {
        SVGForQt::LongGroup& g = prepared.groups[i];
        // The placeholder is an empty element inside a group that carries the path's own
        // transform. transformForElement multiplies the transforms of an element's parents and
        // leaves out its own, so that outer group is what brings the path's transform in.
        m_groups.push_back({std::move(g.path), g.brush, g.pen, g.opacity, g.fillOpacity, g.strokeOpacity,
                            m_documents[size_t(i)]->transformForElement(g.placeholderID)});
    }
}

// Defined here because Group and QSvgRenderer are incomplete types in the header.
SVGDrawing::~SVGDrawing() = default;

bool SVGDrawing::isValid() const {
    return !m_documents.empty() && m_documents.front()->isValid();
}

QSize SVGDrawing::defaultSize() const {
    return m_documents.empty() ? QSize() : m_documents.front()->defaultSize();
}

QRectF SVGDrawing::viewBoxF() const {
    return m_documents.empty() ? QRectF() : m_documents.front()->viewBoxF();
}

void SVGDrawing::setViewBox(const QRectF& viewBox) {
    // The documents must share one view box: render maps the groups by the first document's, and
    // they would drift from the others if these differed.
    for (auto& document : m_documents) document->setViewBox(viewBox);
}

void SVGDrawing::setAspectRatioMode(Qt::AspectRatioMode mode) {
    // Kept here as well because render repeats the mapping for the groups.
    m_aspectRatioMode = mode;
    for (auto& document : m_documents) document->setAspectRatioMode(mode);
}

void SVGDrawing::moveToThread(QThread* thread) {
    // The groups are plain values tied to no thread; only the renderers are QObjects.
    for (auto& document : m_documents) document->moveToThread(thread);
}

void SVGDrawing::render(QPainter* painter, const QRectF& bounds, const CancelToken& cancel) {
    for (size_t i = 0; i < m_documents.size(); ++i) {
        if (cancel.isCancelled()) return;
        m_documents[i]->render(painter, bounds);
        // The document after the last long path has no group to follow it.
        if (i >= m_groups.size()) continue;
        const Group& group = m_groups[i];
        // The mapping Qt SVG uses from the view box to the bounds.
        QRectF target = bounds;
        if (target.isEmpty()) {
            const QPaintDevice* device = painter->device();
            target = device && device->width() > 0 && device->height() > 0
                         ? QRectF(0, 0, device->width(), device->height())
                         : QRectF(QPointF(0, 0), QSizeF(defaultSize()));
        }
        const QRectF source = viewBoxF();
        painter->save();
        // The calls below apply to a point in reverse: group transform, view box origin, scale,
        // then offset. With KeepAspectRatio, a 100 x 50 view box in a 200 x 200 target scales to
        // 200 x 100, so it is moved down by 50 and drawn at factor 2.
        if (!source.isEmpty() && source != target) {
            QSizeF scaled = source.size();
            if (m_aspectRatioMode == Qt::KeepAspectRatio) {
                scaled.scale(target.size(), Qt::KeepAspectRatio);
                painter->translate(target.x() + (target.width() - scaled.width()) / 2,
                                   target.y() + (target.height() - scaled.height()) / 2);
            } else {
                scaled = target.size();
                painter->translate(target.topLeft());
            }
            painter->scale(scaled.width() / source.width(), scaled.height() / source.height());
            painter->translate(-source.topLeft());
        }
        painter->setTransform(group.transform, true);
        // Qt SVG draws its documents antialiased whatever the painter says,
        // the fill and then the stroke, each at its own opacity.
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The painter's opacity on entry counts too, so a caller's fade covers the groups; restore
        // puts it back for the next document.
        const double opacity = painter->opacity() * group.opacity;
        if (group.brush.style() != Qt::NoBrush) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(group.brush);
            painter->setOpacity(opacity * group.fillOpacity);
            drawPathInTiles(painter, group.path, cancel);
        }
        if (group.pen.style() != Qt::NoPen) {
            painter->setPen(group.pen);
            painter->setBrush(Qt::NoBrush);
            painter->setOpacity(opacity * group.strokeOpacity);
            drawPathInTiles(painter, group.path, cancel);
        }
        painter->restore();
    }
}

void SVGDrawing::drawPathInTiles(QPainter* painter, const QPainterPath& path, const CancelToken& cancel) {
    if (cancel.isCancelled()) return;
    const QPaintDevice* device = painter->device();
    const bool image =
        device && (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap);
    // The tile loop resets the painter's transforms and puts back only the world one, so a window
    // or viewport mapping would be lost there.
    if (!image || device->width() < 2 || device->height() < 2 || painter->viewTransformEnabled() ||
        !painter->deviceTransform().isAffine()) {
        painter->drawPath(path);
        return;
    }
    if (StrokeTiles::worthIt(*painter, path)) {
        painter->save();
        // Needed only when the painter holds both a pen and a brush, which render never sets
        // together.
        if (painter->brush().style() != Qt::NoBrush) {
            // The fill first, as drawPath paints it.
            const QPen pen = painter->pen();
            painter->setPen(Qt::NoPen);
            drawPathInTiles(painter, path, cancel);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
        }
        StrokeTiles::draw(painter, path, cancel);
        painter->restore();
        return;
    }
    const int n = path.elementCount();
    if (n < kBandElements) {
        painter->drawPath(path);
        return;
    }
    // A fill (a stroke would have gone above). Each subpath's pixels on the
    // device: its control points, which hold its curves, and a pixel.
    const QTransform toDevice = painter->deviceTransform();
    const QRect area(0, 0, device->width(), device->height());
    struct Part {
        int begin, end;  // elements
        QRect pixels;
    };
    std::vector<Part> parts;
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && !path.elementAt(end).isMoveTo()) ++end;
        const QRectF box =
            toDevice.mapRect(SVGPathReader::controlBox(path, begin, end)).adjusted(-1, -1, 1, 1);
        if (std::isfinite(box.left()) && std::isfinite(box.right()) && std::isfinite(box.top()) &&
            std::isfinite(box.bottom())) {
            const QRect pixels = QRect(QPoint(int(std::max(std::floor(box.left()), -1.0)),
                                              int(std::max(std::floor(box.top()), -1.0))),
                                       QPoint(int(std::min(std::ceil(box.right()), double(area.width()))),
                                              int(std::min(std::ceil(box.bottom()), double(area.height())))))
                                     .intersected(area);
            if (!pixels.isEmpty()) parts.push_back({begin, end, pixels});
        }
        begin = end;
    }
    // Tiles of the device: the rasterizer's work on a row grows with the
    // square of what the row holds, so small tiles draw much faster than the
    // whole. A subpath is drawn in every tile it reaches, so tiles stay
    // large enough that this adds little.
    auto visits = [&](int side) {
        // Elements drawn over all tiles of this side. A subpath of 10 elements on pixel columns 60
        // to 130 and rows 0 to 63 reaches 3 x 1 tiles of side 64, so it adds 30.
        qint64 total = 0;
        for (const Part& p : parts)
            total += qint64(p.end - p.begin) * (p.pixels.right() / side - p.pixels.left() / side + 1) *
                     (p.pixels.bottom() / side - p.pixels.top() / side + 1);
        return total;
    };
    int side = kLargestTile;
    // Tries 64, 128 and 256 and takes the first that draws each element at most three times on
    // average; otherwise 512 stays, untested.
    for (int candidate = kSmallestTile; candidate < kLargestTile; candidate *= 2)
        if (visits(candidate) <= 3 * qint64(n)) {
            side = candidate;
            break;
        }
    // Rounded up so that the edges are covered: 1000 x 700 at side 512 gives 2 columns and 2 rows.
    const int columns = (area.width() + side - 1) / side, rows = (area.height() + side - 1) / side;
    if (columns * rows <= 1) {
        painter->drawPath(path);
        return;
    }
    // Holds pointers into parts, which must not grow or move from here on.
    std::vector<std::vector<const Part*>> members(size_t(columns) * size_t(rows));
    // Parts are visited in path order, so each tile keeps its subpaths in that order.
    for (const Part& p : parts)
        for (int r = p.pixels.top() / side; r <= p.pixels.bottom() / side; ++r)
            for (int c = p.pixels.left() / side; c <= p.pixels.right() / side; ++c)
                members[size_t(r) * size_t(columns) + size_t(c)].push_back(&p);
    const QTransform world = painter->worldTransform();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (cancel.isCancelled()) return;
            const std::vector<const Part*>& tile = members[size_t(r) * size_t(columns) + size_t(c)];
            if (tile.empty()) continue;
            QPainterPath part;
            // A new QPainterPath fills odd-even, so the rule must be copied or winding fills would
            // gain holes. Subpaths go in whole, not cut at the tile, so the rule gives the same
            // result inside the clip as for the full path.
            part.setFillRule(path.fillRule());
            for (const Part* p : tile) SVGPathReader::appendElements(part, path, p->begin, p->end);
            painter->save();
            // The tile's rectangle is in the device's coordinates, so the clip is set without the
            // path's transform, which then returns for the drawing. Intersecting keeps the
            // caller's own clip, and restore drops the tile's before the next one.
            painter->resetTransform();
            painter->setClipRect(QRect(c * side, r * side, side, side).intersected(area), Qt::IntersectClip);
            painter->setWorldTransform(world);
            painter->drawPath(part);
            painter->restore();
        }
    }
}
