#include "trace/svg/SVGDrawing.h"

#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "trace/svg/SVGForQt.h"
#include "trace/svg/SVGPathReader.h"

namespace {

// A path of fewer elements is drawn in one go (but for a wide stroke); a
// larger one in tiles of these sides (pixels).
constexpr int kBandElements = 40'000;
constexpr int kSmallestTile = 64;
constexpr int kLargestTile = 512;
// The painter's work on a stroke grows with its elements and with about the
// square of its width in pixels (the joins it fills), and one call cannot be
// stopped: a wide stroke goes in calls of fewer elements, so that a draw
// sees its token often whatever the width Qt takes.
constexpr double kStrokeCallWork = 1 << 20;  // elements times pixels squared
constexpr int kFewestPerCall = 4;
constexpr int kMostPerCall = 65'536;
// The rasterizer's work on a row also grows with the square of how often
// the row is crossed, and one long subpath may cross it very often: an open
// subpath longer than this goes in pieces, which draw much faster, each of
// at most so many elements and so long a stroke (its segments' lengths on
// the device, and the width for each).
constexpr int kLongestWhole = 1'024;
constexpr int kLongestPiece = 64;
constexpr double kLongestCallStroke = 1'024;  // pixels

// How a stroke is handed to the painter: calls of at most `perCall`
// elements (or one subpath), an open subpath longer than `longestWhole` in
// pieces of at most `piece` elements.
struct StrokeCalls {
    int perCall = std::numeric_limits<int>::max();
    int longestWhole = std::numeric_limits<int>::max();
    int piece = std::numeric_limits<int>::max();
    double width = 0;  // on the device, pixels
};

StrokeCalls strokeCalls(const QPainter& painter) {
    const QPen pen = painter.pen();
    if (pen.style() == Qt::NoPen) return {};
    double width = pen.widthF();
    if (!pen.isCosmetic()) {
        const QTransform t = painter.deviceTransform();
        width *= std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    }
    width = width > 1 ? width : 1;
    const int perCall =
        int(std::clamp(kStrokeCallWork / (width * width), double(kFewestPerCall), double(kMostPerCall)));
    return {perCall, std::min(perCall, kLongestWhole), std::min(perCall, kLongestPiece), width};
}

// The elements [begin, end) of `from`, added to `to`; one that does not
// begin with a move starts where the element before it ends.
void appendRun(QPainterPath& to, const QPainterPath& from, int begin, int end) {
    if (!from.elementAt(begin).isMoveTo()) to.moveTo(from.elementAt(begin - 1));
    for (int k = begin; k < end; ++k) {
        const QPainterPath::Element e = from.elementAt(k);
        if (e.isMoveTo())
            to.moveTo(e);
        else if (e.isLineTo())
            to.lineTo(e);
        else if (e.isCurveTo() && k + 2 < end) {
            to.cubicTo(e, from.elementAt(k + 1), from.elementAt(k + 2));
            k += 2;
        }
    }
}

// Elements of the segment starting at `at` (a line or a curve).
int segmentLength(const QPainterPath& path, int at) {
    return path.elementAt(at).isCurveTo() ? 3 : 1;
}

QPointF pointAt(const QPainterPath& path, int at) {
    return path.elementAt(at);
}

// The cap the pen draws at an open subpath's end `at`, going out along the
// unit vector `out`: a square, or half a disc, of half the pen's width,
// reaching `back` into the stroke so that the two meet without a seam.
QPainterPath capShape(QPointF at, QPointF out, double half, double back, Qt::PenCapStyle cap) {
    const QPointF across(-out.y(), out.x());
    const QPointF a = at + half * across, c = at - half * across;
    QPainterPath shape;
    shape.moveTo(c - back * out);
    shape.lineTo(a - back * out);
    shape.lineTo(a);
    if (cap == Qt::SquareCap) {
        shape.lineTo(a + half * out);
        shape.lineTo(c + half * out);
    } else {
        // Two quarter circles.
        constexpr double k = 0.5522847498307936;
        const QPointF tip = at + half * out;
        shape.cubicTo(a + k * half * out, tip + k * half * across, tip);
        shape.cubicTo(tip - k * half * across, c + k * half * out, c);
    }
    shape.closeSubpath();
    return shape;
}

// A subpath, or a piece of one too long for a call, with its pixels.
struct Part {
    int begin = 0, end = 0;  // elements
    QRect pixels;
    double stroke = 0;  // its segments' lengths on the device, and the width for each
    // A piece: drawn with flat ends, starting where the element before
    // `begin` ends unless that is the subpath's move.
    bool piece = false;
    // The subpath's own ends, which the piece caps as the pen does.
    bool capStart = false, capEnd = false;
};

// The pieces of the open subpath [begin, end), each of at most `perCall`
// elements and `longest` of stroke (`stroke(at)`: the segment at `at`'s)
// beyond the one segment it shares with the piece before it (so that every
// join is drawn): `add` is called with each. A closed subpath is never cut:
// Qt strokes it as two outlines, which make holes where a stroke wider than
// the subpath turns them inside out, and pieces would not.
template <class Stroke, class Add>
void splitSubpath(const QPainterPath& path, int begin, int end, int perCall, double longest, bool capped,
                  Stroke stroke, Add add) {
    int from = begin;  // the piece's first element
    while (true) {
        int to = from == begin ? begin + 1 : from + segmentLength(path, from);
        int last = from;  // the start of the piece's last segment
        double length = 0;
        while (to < end && (last == from || (to - from < perCall && length < longest))) {
            last = to;
            length += stroke(to);
            to += segmentLength(path, to);
        }
        // A piece that ends where it starts would be stroked as closed.
        while (to < end && pointAt(path, to - 1) == pointAt(path, from == begin ? begin : from - 1)) {
            last = to;
            to += segmentLength(path, to);
        }
        to = std::min(to, end);
        Part part;
        part.begin = from;
        part.end = to;
        part.piece = true;
        part.capStart = capped && from == begin;
        part.capEnd = capped && to == end;
        add(part);
        if (to >= end || last == from) return;
        from = last;
    }
}

// Whether what the painter paints lets what lies under it through.
bool seeThrough(const QPainter& painter) {
    return painter.opacity() < 1 || !painter.pen().brush().isOpaque() ||
           painter.compositionMode() != QPainter::CompositionMode_SourceOver;
}

// Draws the parts with the painter's pen, in calls of at most `perCall`
// elements (or one subpath): whole subpaths together, each piece alone with
// flat ends and the caps of its subpath's own ends beside it. Calls overlap
// where their strokes meet, so a stroke that is not opaque goes through an
// opaque layer of the tile and onto the device once, as one stroke paints
// each pixel once.
void drawStrokeInCalls(QPainter* painter, const QPainterPath& path, std::vector<const Part*> parts,
                       const QRect& tile, int perCall, const CancelToken& cancel) {
    // In an order that spreads over the path: a stroke that covers the tile
    // does so sooner (below), whichever way its parts cover.
    auto spread = [](const Part* p) { return quint32(p->begin) * 0x9E3779B1u; };
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const Part* a, const Part* b) { return spread(a) < spread(b); });
    const QPen pen = painter->pen();
    const QTransform world = painter->worldTransform();
    const bool solid = pen.brush().style() == Qt::SolidPattern;
    QImage layer;
    if (seeThrough(*painter)) {
        layer = QImage(tile.size(), QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) layer.fill(Qt::transparent);
    }
    std::optional<QPainter> layerPainter;
    QPainter* target = painter;
    if (!layer.isNull()) {
        layerPainter.emplace(&layer);
        layerPainter->setRenderHints(painter->renderHints());
        layerPainter->setWorldTransform(world * QTransform::fromTranslate(-tile.x(), -tile.y()));
        QPen opaque = pen;
        if (solid) {
            QColor color = pen.color();
            color.setAlpha(255);
            opaque.setColor(color);
        }
        layerPainter->setPen(opaque);
        target = &*layerPainter;
    } else {
        painter->save();
        painter->resetTransform();
        painter->setClipRect(tile, Qt::IntersectClip);
        painter->setWorldTransform(world);
    }
    const QPen whole = target->pen();
    QPen flat = whole;
    flat.setCapStyle(Qt::FlatCap);
    // A cap reaches a pixel back into the stroke, or its whole first segment.
    const QTransform toDevice = target->deviceTransform();
    const double scale = pen.isCosmetic() ? 1.0
                                          : std::max(std::hypot(toDevice.m11(), toDevice.m12()),
                                                     std::hypot(toDevice.m21(), toDevice.m22()));
    auto cap = [&](int end, int neighbourFrom, int neighbourTo) {
        // The end's point and the nearest other point of its segment, in the
        // space the pen's width is measured in.
        const QTransform space = pen.isCosmetic() ? toDevice : QTransform();
        const QPointF at = space.map(pointAt(path, end));
        for (int k = neighbourFrom; k != neighbourTo; k += neighbourFrom < neighbourTo ? 1 : -1) {
            const QPointF other = space.map(pointAt(path, k));
            const QPointF out = at - other;
            const double length = std::hypot(out.x(), out.y());
            if (!(length > 0)) continue;
            const double half = pen.widthF() / 2;
            const QPainterPath shape = capShape(
                at, out / length, half, std::min(length, scale > 0 ? 1 / scale : length), pen.capStyle());
            target->save();
            if (pen.isCosmetic()) target->resetTransform();
            target->setPen(Qt::NoPen);
            target->setBrush(whole.brush());
            target->drawPath(shape);
            target->restore();
            return;
        }
    };
    // Once every pixel of the tile is the stroke's opaque colour (the
    // layer's, or the device's), what is left of the stroke changes none:
    // it is left out. A stroke far wider than the tile soon covers it.
    const QImage* pixels = nullptr;
    QRect region;
    if (!layer.isNull()) {
        pixels = &layer;
        region = layer.rect();
    } else if (solid && painter->device()->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(painter->device());
        const QImage::Format format = image->format();
        if (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_ARGB32 ||
            format == QImage::Format_RGB32) {
            pixels = image;
            region = tile;
        }
    }
    const QRgb full = pixels == &layer ? 0xff000000 : pen.color().rgba() | 0xff000000;
    const QRgb mask = pixels == &layer ? 0xff000000 : 0xffffffff;
    int calls = 0;
    // A pixel covered stays so: each look goes on from the first one not.
    QPoint unfinished = region.topLeft();
    auto covered = [&] {
        if (!pixels || ++calls % 16 != 0) return false;
        for (int y = unfinished.y(); y <= region.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels->constScanLine(y));
            for (int x = y == unfinished.y() ? unfinished.x() : region.left(); x <= region.right(); ++x)
                if ((line[x] & mask) != full) {
                    unfinished = QPoint(x, y);
                    return false;
                }
        }
        return true;
    };
    QPainterPath batch;
    int batched = 0;
    double batchedStroke = 0;
    auto flush = [&] {
        if (batched == 0) return false;
        target->setPen(whole);
        target->drawPath(batch);
        batch = QPainterPath();
        batched = 0;
        batchedStroke = 0;
        return covered();
    };
    bool done = false;
    for (const Part* p : parts) {
        if (cancel.isCancelled()) break;
        if (!p->piece) {
            if (batched > 0 &&
                (batched + (p->end - p->begin) > perCall || batchedStroke + p->stroke > kLongestCallStroke) &&
                (done = flush()))
                break;
            if (cancel.isCancelled()) break;
            SVGPathReader::appendElements(batch, path, p->begin, p->end);
            batched += p->end - p->begin;
            batchedStroke += p->stroke;
            continue;
        }
        QPainterPath piece;
        appendRun(piece, path, p->begin, p->end);
        target->setPen(flat);
        target->drawPath(piece);
        if (pen.capStyle() != Qt::FlatCap) {
            // The neighbours come from the end's own segment, whose first
            // point a curve may repeat.
            if (p->capStart) cap(p->begin, p->begin + 1, p->begin + 1 + segmentLength(path, p->begin + 1));
            if (p->capEnd) {
                int last = path.elementAt(p->begin).isMoveTo() ? p->begin + 1 : p->begin;
                for (int k = last; k < p->end; k += segmentLength(path, k)) last = k;
                cap(p->end - 1, p->end - 2, last - 2);
            }
        }
        if ((done = covered())) break;
    }
    if (!done && !cancel.isCancelled()) flush();
    if (layerPainter) {
        layerPainter->end();
        if (cancel.isCancelled()) return;
        painter->save();
        painter->resetTransform();
        if (solid) painter->setOpacity(painter->opacity() * pen.color().alphaF());
        painter->drawImage(tile.topLeft(), layer);
        painter->restore();
    } else {
        painter->restore();
    }
}

}  // namespace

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
    for (qsizetype i = 0; i < prepared.groups.size() && size_t(i) < m_documents.size(); ++i) {
        SVGForQt::LongGroup& g = prepared.groups[i];
        m_groups.push_back({std::move(g.path), g.brush, g.pen, g.opacity, g.fillOpacity, g.strokeOpacity,
                            m_documents[size_t(i)]->transformForElement(g.placeholderID)});
    }
}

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
    for (auto& document : m_documents) document->setViewBox(viewBox);
}

void SVGDrawing::setAspectRatioMode(Qt::AspectRatioMode mode) {
    m_aspectRatioMode = mode;
    for (auto& document : m_documents) document->setAspectRatioMode(mode);
}

void SVGDrawing::moveToThread(QThread* thread) {
    for (auto& document : m_documents) document->moveToThread(thread);
}

void SVGDrawing::render(QPainter* painter, const QRectF& bounds, const CancelToken& cancel) {
    for (size_t i = 0; i < m_documents.size(); ++i) {
        if (cancel.isCancelled()) return;
        m_documents[i]->render(painter, bounds);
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
    if (!image || device->width() < 2 || device->height() < 2 || painter->viewTransformEnabled()) {
        painter->drawPath(path);
        return;
    }
    const int n = path.elementCount();
    const QPen pen = painter->pen();
    const StrokeCalls calls = strokeCalls(*painter);
    // Qt strokes a subpath that ends where it starts as closed.
    auto cut = [&](int begin, int end) {
        return end - begin > calls.longestWhole && pointAt(path, begin) != pointAt(path, end - 1);
    };
    bool anyCut = false;
    if (pen.style() != Qt::NoPen)
        for (int begin = 0; begin < n && !anyCut;) {
            int end = begin + 1;
            while (end < n && !path.elementAt(end).isMoveTo()) ++end;
            anyCut = cut(begin, end);
            begin = end;
        }
    if (n < kBandElements && n <= calls.perCall && !anyCut) {
        painter->drawPath(path);
        return;
    }
    const bool inCalls = anyCut || n > calls.perCall;
    if (inCalls && painter->brush().style() != Qt::NoBrush) {
        // The fill first, as drawPath paints it, then the stroke in calls.
        painter->save();
        painter->setPen(Qt::NoPen);
        drawPathInTiles(painter, path, cancel);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        drawPathInTiles(painter, path, cancel);
        painter->restore();
        return;
    }
    // Each part's pixels on the device: its control points (which hold the
    // curve) grown by what a stroke may reach beyond them.
    const QTransform toDevice = painter->deviceTransform();
    double reach = 0, deviceReach = 1;
    if (pen.style() != Qt::NoPen) {
        const bool miter = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
        const double half =
            std::max(pen.widthF(), 1.0) / 2 * std::max(miter ? pen.miterLimit() : 1.0, std::numbers::sqrt2);
        if (pen.isCosmetic())
            deviceReach += half;
        else
            reach = half;
    }
    const QRect area(0, 0, device->width(), device->height());
    // The stroke of the segment at `at`: its control points' way on the
    // device (which the curve's is not longer than), and the width.
    auto stroke = [&](int at) {
        double length = calls.width;
        QPointF previous = toDevice.map(pointAt(path, at - 1));
        for (int k = at; k < at + segmentLength(path, at); ++k) {
            const QPointF next = toDevice.map(pointAt(path, k));
            length += std::hypot(next.x() - previous.x(), next.y() - previous.y());
            previous = next;
        }
        return length;
    };
    std::vector<Part> parts;
    auto add = [&](Part part) {
        const int first = part.piece && !path.elementAt(part.begin).isMoveTo() ? part.begin - 1 : part.begin;
        if (inCalls)
            for (int k = first + 1; k < part.end; k += segmentLength(path, k)) part.stroke += stroke(k);
        QRectF box = SVGPathReader::controlBox(path, first, part.end);
        box = toDevice.mapRect(box.adjusted(-reach, -reach, reach, reach))
                  .adjusted(-deviceReach, -deviceReach, deviceReach, deviceReach);
        if (!(std::isfinite(box.left()) && std::isfinite(box.right()) && std::isfinite(box.top()) &&
              std::isfinite(box.bottom())))
            return;
        part.pixels = QRect(QPoint(int(std::max(std::floor(box.left()), -1.0)),
                                   int(std::max(std::floor(box.top()), -1.0))),
                            QPoint(int(std::min(std::ceil(box.right()), double(area.width()))),
                                   int(std::min(std::ceil(box.bottom()), double(area.height())))))
                          .intersected(area);
        if (!part.pixels.isEmpty()) parts.push_back(part);
    };
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && !path.elementAt(end).isMoveTo()) ++end;
        if (anyCut && cut(begin, end)) {
            splitSubpath(path, begin, end, calls.piece, kLongestCallStroke, pen.capStyle() != Qt::FlatCap,
                         stroke, add);
        } else {
            Part whole;
            whole.begin = begin;
            whole.end = end;
            add(whole);
        }
        begin = end;
    }
    // Tiles of the device: the rasterizer's work on a row grows with the
    // square of what the row holds, so small tiles draw much faster than the
    // whole. A part is drawn in every tile it reaches, so tiles stay large
    // enough that this adds little.
    auto visits = [&](int side) {
        qint64 total = 0;
        for (const Part& p : parts)
            total += qint64(p.end - p.begin) * (p.pixels.right() / side - p.pixels.left() / side + 1) *
                     (p.pixels.bottom() / side - p.pixels.top() / side + 1);
        return total;
    };
    // Where no tiles cut the work, a stroke in calls is drawn over the whole
    // device (its calls would only be repeated in each tile), unless it
    // goes through a layer, which tiles keep small.
    int side = inCalls && !seeThrough(*painter) ? std::max(area.width(), area.height()) : kLargestTile;
    for (int candidate = kSmallestTile; candidate < kLargestTile; candidate *= 2)
        if (visits(candidate) <= 3 * qint64(n)) {
            side = candidate;
            break;
        }
    const int columns = (area.width() + side - 1) / side, rows = (area.height() + side - 1) / side;
    if (columns * rows <= 1 && !inCalls) {
        painter->drawPath(path);
        return;
    }
    std::vector<std::vector<const Part*>> members(size_t(columns) * size_t(rows));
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
            const QRect pixels = QRect(c * side, r * side, side, side).intersected(area);
            qsizetype elements = 0;
            bool pieces = false;
            for (const Part* p : tile) {
                elements += p->end - p->begin;
                pieces = pieces || p->piece;
            }
            if (inCalls && (pieces || elements > calls.perCall)) {
                drawStrokeInCalls(painter, path, tile, pixels, calls.perCall, cancel);
                continue;
            }
            QPainterPath part;
            part.setFillRule(path.fillRule());
            for (const Part* p : tile) SVGPathReader::appendElements(part, path, p->begin, p->end);
            painter->save();
            painter->resetTransform();
            painter->setClipRect(pixels, Qt::IntersectClip);
            painter->setWorldTransform(world);
            painter->drawPath(part);
            painter->restore();
        }
    }
}
