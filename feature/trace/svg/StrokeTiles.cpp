#include "trace/svg/StrokeTiles.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "trace/svg/SVGPathReader.h"

namespace StrokeTiles {
namespace {

// A tile is halved while its quarters cost the painter less, down to this.
constexpr int kSmallestTile = 16;
// What one call of Qt's painter costs, roughly (seconds on a desktop core):
// a call, each element its stroker takes, each cell its rasterizer makes of
// the outline's edges, and each step along a row's cells, which it keeps in
// a list sorted by x: a row costs the product of the edges crossing it and
// the cells it holds (at most its width), so a row crossed by many long
// edges costs the painter far more than its pixels.
constexpr double kCallCost = 2e-5;
constexpr double kElementCost = 1.5e-6;
constexpr double kCellCost = 2e-8;
constexpr double kRowStepCost = 1e-8;
// Qt's rasterizer takes device coordinates up to this; an outline beyond it
// goes through a clipper that costs far more than the rasterizer.
constexpr double kCoordinateLimit = 32767;
// A thin pen's long path goes to its stroker in runs of this many elements,
// with the token checked between them.
constexpr int kThinRun = 1 << 16;
// A stroke whose one call costs less than this is drawn in one call.
constexpr double kOneCallCost = 0.25;
// Quarters are drawn instead of their tile where they save this much.
constexpr double kSplitGain = 0.8;
// A tile whose pieces make this many cells (see Stroke::work), or are this
// many, is crowded.
constexpr double kManyCells = 8192;
constexpr size_t kManyPieces = 4096;
// A line is cut short at a tile when what lies beyond the tile's reach is
// this many times the reach's size: the rounding of the new end to the
// rasterizer's grid then shifts the line by a small share of a pixel.
constexpr double kTrimmedAtLeast = 12;
// Tiles may pay for a path of this many elements, or one whose elements
// times the square of its width (device pixels) come to kWideWork: the
// painter's work on a stroke grows with both, and one call cannot be stopped.
constexpr int kLongPath = 1024;
constexpr double kWideWork = 1 << 20;
// Device pixels that antialiasing, and the thin-line stroker's ends, reach
// beyond a stroke's outline.
constexpr double kMargin = 2;
// Qt draws a dash pattern this dense for its path's extent as a solid line
// at half the alpha.
constexpr double kDashRepetitionLimit = 10000;
// Widths (device pixels) up to which Qt's stroke of a tile is known to
// cover what its outline holds: beyond, its fixed point gives out.
constexpr double kWidestFilled = 1e5;

double length(QPointF v) {
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

double dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

double cross(QPointF a, QPointF b) {
    return a.x() * b.y() - a.y() * b.x();
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double l2 = dot(ab, ab);
    const double t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
    return length(p - (a + t * ab));
}

// As Qt's raster engine measures a transform: whether it scales alike both
// ways (and may turn), and its larger scale.
bool uniformScale(const QTransform& t, double* scale) {
    const QTransform::TransformationType type = t.type();
    if (type <= QTransform::TxTranslate) {
        *scale = 1;
        return true;
    }
    if (type == QTransform::TxScale) {
        const double x = std::abs(t.m11()), y = std::abs(t.m22());
        *scale = std::max(x, y);
        return qFuzzyCompare(x, y);
    }
    // Turned then scaled (columns), or scaled then turned (rows).
    const double x1 = t.m11() * t.m11() + t.m21() * t.m21(), y1 = t.m12() * t.m12() + t.m22() * t.m22();
    const double x2 = t.m11() * t.m11() + t.m12() * t.m12(), y2 = t.m21() * t.m21() + t.m22() * t.m22();
    if (std::abs(x1 - y1) > std::abs(x2 - y2)) {
        *scale = std::sqrt(std::max(x1, y1));
        return type == QTransform::TxRotate && qFuzzyCompare(x1, y1);
    }
    *scale = std::sqrt(std::max(x2, y2));
    return type == QTransform::TxRotate && qFuzzyCompare(x2, y2);
}

// Whether Qt's raster engine strokes with the painter's pen through its
// thin-line stroker, which steps along each line a pixel at a time.
bool thinPen(const QPainter& painter) {
    const QPen pen = painter.pen();
    if (pen.isCosmetic()) return pen.widthF() <= 1;
    double scale = 1;
    const bool uniform = uniformScale(painter.deviceTransform(), &scale);
    return (uniform || !(painter.renderHints() & QPainter::Antialiasing)) && pen.widthF() * scale <= 1;
}

// Edges across the stroke where it goes on from direction `in` to `out`
// (unit vectors; null at an end): a cap's, or a join's that turns at all.
double joinTurns(QPointF in, QPointF out) {
    if (in.isNull() || out.isNull()) return 1;
    return std::abs(cross(in, out)) > 1e-6 || dot(in, out) < 0 ? 1 : 0;
}

// What one call of the painter costs (see kCallCost), from what it hands the
// rasterizer within the rows it rasterizes.
struct CallCost {
    double elements = 0;
    double cells = 0;
    double rowCrossings = 0;  // edges crossing a row, summed over the rows
    double left = std::numeric_limits<double>::infinity(), right = -left;

    // The outline of a line from `a` to `b` (device pixels) with `half` the
    // pen's width on each side: two sides along it, and edges across it at
    // its ends (`turns`: how many; a cap makes one, and so does a join that
    // turns at all, whose inner side goes in to its point and out again).
    // Where `raster` cuts it, only its share counts. Gives the rows it
    // crosses, and how many crossings on each.
    struct Rows {
        double top = 0, bottom = -1, crossings = 0;
    };
    Rows addLine(QPointF a, QPointF b, double half, double turns, const QRectF& raster) {
        const QRectF box(QPointF(std::min(a.x(), b.x()) - half, std::min(a.y(), b.y()) - half),
                         QPointF(std::max(a.x(), b.x()) + half, std::max(a.y(), b.y()) + half));
        const QRectF in = box & raster;
        if (in.isEmpty()) return {};
        const double dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y()), l = std::hypot(dx, dy);
        const double across = l > 0 ? 2 * half * dx / l : 2 * half;
        const double rows = in.height() / std::max(box.height(), 1.0);
        const double columns = in.width() / std::max(box.width(), 1.0);
        const double crossings = rows * (2 * dy + turns * across) + 2;
        rowCrossings += crossings;
        // An edge along a row costs a cell, one across rows a cell for each
        // row and column it crosses.
        cells += (dy > 0 ? 2 * (rows * dy + columns * dx) : 2) + turns * across + 2;
        left = std::min(left, in.left());
        right = std::max(right, in.right());
        return {in.top(), in.bottom(), crossings / std::max(in.height(), 1.0)};
    }
    // With `rows` rows rasterized, each holding `perRow` crossings.
    double rowSteps(double perRow) const {
        return perRow * std::clamp(std::min(perRow, right - left + 1), 1.0, std::max(perRow, 1.0));
    }
    // `density`: the share of a row's pixels that hold a cell, where its
    // crossings are many (edges that meet a row at the same pixels make
    // one cell of them).
    double seconds(double rows, double width, double density) const {
        const double perRow = rowCrossings / std::max(rows, 1.0);
        const double held =
            std::clamp(std::min({perRow, width * density, right - left + 1}), 1.0, std::max(perRow, 1.0));
        return kCallCost + elements * kElementCost + cells * kCellCost + rows * perRow * held * kRowStepCost;
    }
};

// What one drawPath of `path` with the painter's pen costs, with each row's
// crossings counted, and on some rows the cells they make: the path's
// elements one by one, nothing kept.
struct OneCall {
    double seconds = std::numeric_limits<double>::infinity();
    double density = 1;  // see CallCost::seconds
    // One call for each quarter of the device, over what reaches it.
    double quarters = 0;
    double plain = 0;  // the one call as its quarters are reckoned, every crossing a cell
};

OneCall oneCallCost(const QPainter& painter, const QPainterPath& path, const QRect& area) {
    const QPen pen = painter.pen();
    const QTransform t = painter.deviceTransform();
    double half = std::max(pen.widthF(), qreal(1)) / 2;
    if (!pen.isCosmetic()) half *= std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    half += kMargin;
    if (!std::isfinite(half) || area.isEmpty()) return {};
    const int rows = area.height(), columns = area.width();
    std::vector<double> starts(size_t(rows) + 1, 0);
    // Every `every`-th row: which of its pixels hold a cell.
    const int every = std::max(1, rows / 128);
    const int sampled = (rows + every - 1) / every;
    const size_t words = size_t(columns + 63) / 64;
    std::vector<quint64> cellsOf(size_t(sampled) * words, 0);
    auto mark = [&](int row, double from, double to) {
        quint64* bits = cellsOf.data() + size_t(row) * words;
        const int first = std::clamp(int(std::floor(from)), 0, columns - 1);
        const int last = std::clamp(int(std::floor(to)), first, std::min(first + 64, columns - 1));
        for (int x = first; x <= last; ++x) bits[size_t(x) / 64] |= quint64(1) << (x % 64);
    };
    CallCost cost;
    const QRectF raster(area);
    const int middleX = columns / 2, middleY = rows / 2;
    const std::array<QRectF, 4> quarterRasters{
        QRectF(QRect(0, 0, middleX, middleY)), QRectF(QRect(middleX, 0, columns - middleX, middleY)),
        QRectF(QRect(0, middleY, middleX, rows - middleY)),
        QRectF(QRect(middleX, middleY, columns - middleX, rows - middleY))};
    std::array<CallCost, 4> quarters;
    QPointF last, direction;
    auto line = [&](QPointF to) {
        const QPointF d = to - last;
        const double l = std::hypot(d.x(), d.y());
        if (!(l > 0)) return;
        const QPointF u = d / l;
        const double turns = 2 * joinTurns(direction, u);
        const CallCost::Rows r = cost.addLine(last, to, half, turns, raster);
        if (r.bottom >= r.top)
            for (size_t q = 0; q < 4; ++q)
                if (quarters[q].addLine(last, to, half, turns, quarterRasters[q]).bottom >= 0)
                    quarters[q].elements += 1;
        if (r.bottom >= r.top) {
            const int top = std::clamp(int(r.top), 0, rows - 1),
                      bottom = std::clamp(int(r.bottom), top, rows - 1);
            starts[size_t(top)] += r.crossings;
            starts[size_t(bottom) + 1] -= r.crossings;
            // Its sides' cells on the sampled rows: where they cross each,
            // as far along the row as they run within it.
            const QPointF from = d.y() >= 0 ? last : to, down = d.y() >= 0 ? d : -d;
            const double run = down.y() > 0 ? std::min(std::abs(down.x()) / down.y(), 64.0) : 64.0;
            const double offset = down.y() > 0 ? std::min(half * l / down.y(), double(columns)) : half;
            for (int y = (top + every - 1) / every * every; y <= bottom; y += every) {
                if (!(down.y() >= 1)) {
                    // Along the row: the edges across its ends.
                    mark(y / every, last.x() - half, last.x() + half);
                    mark(y / every, to.x() - half, to.x() + half);
                    continue;
                }
                const double x = from.x() + (std::clamp(y + 0.5, from.y(), from.y() + down.y()) - from.y()) *
                                                down.x() / down.y();
                mark(y / every, x - offset, x - offset + run);
                mark(y / every, x + offset, x + offset + run);
            }
        }
        last = to;
        direction = u;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p = t.map(QPointF(e.x, e.y));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return {};
        if (e.isMoveTo()) {
            last = p;
            direction = QPointF();
        } else {
            // A curve by its control points' legs, each flattened to lines.
            cost.elements += 1;
            line(p);
        }
    }
    // The rows' own crossings, rather than their mean: a few crowded rows
    // cost the rasterizer more than the same crossings spread out.
    double crossing = 0, steps = 0, sampledSteps = 0, sampledCells = 0, heldCells = 0, heldRows = 0;
    for (int y = 0; y < rows; ++y) {
        crossing += starts[size_t(y)];
        const double rowSteps = cost.rowSteps(crossing);
        steps += rowSteps;
        if (y % every == 0 && crossing > 0) {
            double held = 0;
            const quint64* bits = cellsOf.data() + size_t(y / every) * words;
            for (size_t w = 0; w < words; ++w) held += std::popcount(bits[w]);
            sampledSteps += rowSteps;
            sampledCells += crossing * std::clamp(held, 1.0, std::max(crossing, 1.0));
            heldCells += held;
            heldRows += 1;
        }
    }
    OneCall call;
    const double spread = sampledSteps > 0 ? std::clamp(sampledCells / sampledSteps, 0.0, 1.0) : 1.0;
    call.density = heldRows > 0 ? std::clamp(heldCells / heldRows / columns, 1.0 / columns, 1.0) : 1.0;
    call.seconds =
        kCallCost + cost.elements * kElementCost + cost.cells * kCellCost + steps * spread * kRowStepCost;
    call.plain = kCallCost + cost.elements * kElementCost + cost.cells * kCellCost + steps * kRowStepCost;
    for (size_t q = 0; q < 4; ++q)
        call.quarters += quarters[q].seconds(quarterRasters[q].height(), quarterRasters[q].width(), 1);
    return call;
}

// A convex quadrilateral: a tile's pixels in the pen's space.
using Quad = std::array<QPointF, 4>;

bool inside(const Quad& q, QPointF p) {
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const double c = cross(q[size_t((i + 1) % 4)] - q[size_t(i)], p - q[size_t(i)]);
        negative = negative || c < 0;
        positive = positive || c > 0;
    }
    return !(negative && positive);
}

double distanceToQuad(const Quad& q, QPointF p) {
    if (inside(q, p)) return 0;
    double d = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) d = std::min(d, distanceToSegment(p, q[size_t(i)], q[size_t((i + 1) % 4)]));
    return d;
}

bool crosses(QPointF a, QPointF b, QPointF c, QPointF d) {
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    return ((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) && ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0));
}

double segmentDistanceToQuad(const Quad& q, QPointF a, QPointF b) {
    if (inside(q, a) || inside(q, b)) return 0;
    double d = std::min(distanceToQuad(q, a), distanceToQuad(q, b));
    for (int i = 0; i < 4; ++i) {
        const QPointF c = q[size_t(i)], e = q[size_t((i + 1) % 4)];
        if (crosses(a, b, c, e)) return 0;
        d = std::min(d, distanceToSegment(c, a, b));
    }
    return d;
}

// Whether `p` lies inside the convex quadrilateral, not on its edges.
bool insideShrunk(const Quad& q, QPointF p) {
    const double turn = cross(q[1] - q[0], q[2] - q[1]) + cross(q[3] - q[2], q[0] - q[3]);
    if (!(std::abs(turn) > 0)) return false;  // no area
    for (int i = 0; i < 4; ++i) {
        const QPointF a = q[size_t(i)], edge = q[size_t((i + 1) % 4)] - a;
        const double l = length(edge);
        if (!(l > 0)) continue;
        // Its distance from the edge's line, inward: more than a hair.
        if (!(cross(edge, p - a) / l * (turn > 0 ? 1 : -1) > 1e-6)) return false;
    }
    return true;
}

// Whether two convex quadrilaterals meet: no edge of either separates them.
bool convexMeet(const Quad& p, const Quad& q) {
    auto separates = [](const Quad& from, const Quad& other) {
        // Orientation of `from`, so that its edges' outer sides are known.
        const double turn =
            cross(from[1] - from[0], from[2] - from[1]) + cross(from[3] - from[2], from[0] - from[3]);
        for (int i = 0; i < 4; ++i) {
            const QPointF a = from[size_t(i)], edge = from[size_t((i + 1) % 4)] - a;
            bool allOut = true;
            for (const QPointF& o : other)
                if (cross(edge, o - a) * turn >= 0) {
                    allOut = false;
                    break;
                }
            if (allOut) return true;
        }
        return false;
    };
    return !separates(p, q) && !separates(q, p);
}

// Where the line from `a` to `b` runs inside `box`: its entry and exit as
// shares of it; none when it misses the box.
std::optional<std::pair<double, double>> insideBox(QPointF a, QPointF b, const QRectF& box) {
    double t0 = 0, t1 = 1;
    const QPointF d = b - a;
    auto edge = [&](double p, double q) {  // p * t <= q
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    if (edge(-d.x(), a.x() - box.left()) && edge(d.x(), box.right() - a.x()) &&
        edge(-d.y(), a.y() - box.top()) && edge(d.y(), box.bottom() - a.y()))
        return std::make_pair(t0, t1);
    return std::nullopt;
}

// The pen as Qt strokes with it, and the space it strokes in: the user's
// for a pen of its own width, the device's for a cosmetic one.
struct PenSpace {
    QPen pen;
    bool cosmetic = false;
    double width = 1;  // in its space (Qt strokes a width of 0 as 1)
    double half = 0.5;
    QTransform toDevice, fromDevice;
    bool userSpace = true;        // the path's points are the pen space's
    QTransform fromUser, toUser;  // of the path's points, where not
    double scale = 1;             // device pixels for one unit of it, at most
    bool dashed = false;
    double patternLength = 0;    // in its space
    std::vector<double> dashes;  // in its space
    double startPhase = 0;       // where a subpath's first dash starts in the pattern
    // Qt's dasher skips, and then only roughly counts, lines that lie beyond
    // this box (the device, padded by so much that a wide pen's dashes from
    // outside still show), and lines that would take too many dashes.
    QPointF dashClipTopLeft, dashClipBottomRight;
};

// What the stroke does at a point where segments meet, or a subpath ends.
struct End {
    double join = 0;   // how far from the point its join or cap reaches
    double miter = 0;  // how far a miter's tip lies, where it surely has one
    // How far from the point, in halves of the width, the stroke surely
    // covers what lies beyond both segments (0 where nothing is sure: an end
    // with flat caps, a cusp).
    double cover = 0;
    // Unit directions of the stroke into and out of the point; null at an
    // open subpath's start (in) or end (out).
    QPointF in, out;
};

// A line or curve of the path, with what its stroke can reach.
struct Segment {
    int at = 0;  // its first element; it starts where the element before ends
    int subpath = 0;
    bool curve = false;
    // Its start and end in the pen's space, and what the stroke does there.
    QPointF a, b;
    End atA, atB;
    // With a dashed pen: where in the pattern Qt's dasher is as it starts
    // the segment, stroking the whole subpath.
    double phase = 0;
    QRectF box;  // on the device: what its stroke can reach
};

struct Subpath {
    int begin = 0, end = 0;  // elements
    int firstSegment = 0, endSegment = 0;
    bool closed = false;
    // Cut into pieces only where a piece keeps what the whole would draw.
    bool cuttable = true;
};

int segmentElements(const QPainterPath& path, int at) {
    return path.elementAt(at).isCurveTo() ? 3 : 1;
}

class Stroke {
public:
    Stroke(QPainter* painter, const QPainterPath& path, double density)
        : m_painter(painter), m_path(path), m_density(density) {}
    void draw(const CancelToken& cancel, std::vector<Tile>* tiles);

private:
    bool setUpPen();
    QPointF penPoint(int element) const;
    QPointF userPoint(QPointF penSpace) const;
    void readSegments();
    void readJoins(const Subpath& s);
    bool lineMeetsDashClip(QPointF a, QPointF b) const;
    void readDashes(const Subpath& s);
    double bodyReach(const Segment& s) const;
    void measureBoxes();
    std::optional<Quad> miterOf(QPointF v, const End& e, double tip) const;
    bool joinReaches(QPointF v, const End& e, double body, const Quad& tile) const;
    bool reaches(const Segment& s, const Quad& tile) const;
    bool insideBand(const Segment& g, const Quad& tile) const;
    bool heldByHint(const Quad& tile) const;
    bool coveredWhole(const std::vector<int>& candidates, const Quad& tile);
    Quad sureQuad(const QRect& pixels) const;
    QPainterPath pieces(const std::vector<int>& candidates, const Quad& reach, const QRectF* trim) const;
    double work(const std::vector<int>& candidates, const QRect& pixels) const;
    CallCost reckon(const std::vector<int>& candidates, const QRect& pixels) const;
    double cost(const std::vector<int>& candidates, const QRect& pixels) const;
    void paint(const QRect& pixels, const QPainterPath& part, bool filled);
    void drawTile(const QRect& pixels, std::vector<int> candidates, const CancelToken& cancel,
                  std::vector<Tile>* tiles);
    struct DashedStart {
        int first;
        std::optional<QPointF> lead;
    };
    std::optional<DashedStart> dashedStart(int first, int earliest, const Quad& reach) const;
    void appendRun(QPainterPath& to, int first, int last, bool goOn, std::optional<QPointF> lead,
                   const QRectF* trim = nullptr, bool trimStart = false, bool trimEnd = false) const;
    Quad quadOf(const QRect& pixels, double grow) const;

    QPainter* m_painter;
    const QPainterPath& m_path;
    const double m_density;  // see CallCost::seconds
    QRect m_area;
    PenSpace m_pen;
    bool m_fillable = false;  // a tile it covers whole may be filled instead
    bool m_anyCurve = false;
    bool m_singleLines = false;  // the path is nothing but single lines
    int m_hint = -1;             // the segment whose band held the last tile filled
    QImage* m_image = nullptr;
    bool m_view = false;  // tiles drawn through views of the image
    std::vector<Segment> m_segments;
    std::vector<Subpath> m_subpaths;
};

bool Stroke::setUpPen() {
    QPen pen = m_painter->pen();
    if (pen.style() == Qt::NoPen) return false;
    const QTransform device = m_painter->deviceTransform();
    m_pen.cosmetic = pen.isCosmetic() || pen.widthF() == 0;
    m_pen.width = pen.widthF() == 0 ? 1 : pen.widthF();
    m_pen.half = m_pen.width / 2;
    m_pen.userSpace = !m_pen.cosmetic;
    m_pen.toDevice = m_pen.cosmetic ? QTransform() : device;
    m_pen.fromDevice = m_pen.toDevice.inverted();
    if (m_pen.cosmetic) {
        m_pen.fromUser = device;
        m_pen.toUser = device.inverted();
    }
    m_pen.scale = m_pen.cosmetic ? 1
                                 : std::max(std::hypot(device.m11(), device.m12()),
                                            std::hypot(device.m21(), device.m22()));
    // A thin pen never comes here: its stroker, which counts dashes by
    // pixels, takes the path in one call.
    if (pen.style() != Qt::SolidLine) {
        // Qt draws no dashes of a pattern of no length, and a pattern too
        // dense for the path's extent on the device as a solid line at half
        // the alpha.
        const QList<qreal> pattern = pen.dashPattern();
        const int count = int(std::min<qsizetype>(pattern.size(), 32));
        double patternLength = 0;
        for (int i = 0; i < count; ++i) patternLength += std::max(pattern[i], qreal(0));
        if (pen.widthF() != 0) patternLength *= pen.widthF();
        QRectF extentRect = m_path.controlPointRect();
        QRectF clip;
        if (m_pen.cosmetic) {
            clip = QRectF(m_area);
            extentRect.translate(device.dx(), device.dy());
        } else {
            clip = device.inverted().mapRect(QRectF(m_area));
        }
        extentRect &= clip;
        const double extent = std::max(extentRect.width(), extentRect.height());
        if (qFuzzyIsNull(patternLength)) return false;
        if (extent / patternLength > kDashRepetitionLimit) {
            pen.setStyle(Qt::SolidLine);
            QColor color = pen.color();
            color.setAlpha(color.alpha() / 2);
            pen.setColor(color);
            m_painter->setPen(pen);
        } else {
            m_pen.dashed = true;
            double longest = 0;
            for (int i = 0; i < count; ++i) {
                const double dash = std::max(pattern[i], qreal(0)) * m_pen.width;
                m_pen.patternLength += dash;
                longest = std::max(longest, dash);
                if (i < (count & ~1)) m_pen.dashes.push_back(dash);
            }
            double phase = pen.dashOffset() * m_pen.width;
            phase -= std::floor(phase * (1 / m_pen.patternLength)) * m_pen.patternLength;
            m_pen.startPhase = phase;
            const QRectF area = m_pen.cosmetic ? QRectF(m_area) : device.inverted().mapRect(QRectF(m_area));
            const double padding = std::max(m_pen.width, pen.miterLimit()) * longest;
            m_pen.dashClipTopLeft = area.topLeft() - QPointF(padding, padding);
            m_pen.dashClipBottomRight = area.bottomRight() + QPointF(padding, padding);
        }
    }
    m_pen.pen = pen;
    const Qt::PenJoinStyle join = pen.joinStyle();
    m_fillable = !m_pen.dashed && pen.brush().style() == Qt::SolidPattern &&
                 (join == Qt::BevelJoin || join == Qt::RoundJoin || join == Qt::SvgMiterJoin) &&
                 m_pen.width * m_pen.scale < kWidestFilled && device.isAffine();
    return true;
}

QPointF Stroke::penPoint(int element) const {
    const QPointF p = m_path.elementAt(element);
    return m_pen.userSpace ? p : m_pen.fromUser.map(p);
}

QPointF Stroke::userPoint(QPointF penSpace) const {
    return m_pen.userSpace ? penSpace : m_pen.toUser.map(penSpace);
}

double Stroke::bodyReach(const Segment& s) const {
    // A curve's offsets wander from it a little where Qt fits them; a
    // square cap's corners lie half the width out both ways.
    if (s.curve) return m_pen.half * 2;
    return m_pen.half * (m_pen.pen.capStyle() == Qt::SquareCap ? std::numbers::sqrt2 : 1.0);
}

void Stroke::readSegments() {
    const int n = m_path.elementCount();
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (end < n && !m_path.elementAt(end).isMoveTo()) ++end;
        Subpath s;
        s.begin = begin;
        s.end = end;
        s.firstSegment = int(m_segments.size());
        // Qt strokes a subpath that ends where it starts as closed.
        s.closed = end - begin > 1 && QPointF(m_path.elementAt(begin)) == QPointF(m_path.elementAt(end - 1));
        for (int k = begin + 1; k < end; k += segmentElements(m_path, k)) {
            Segment g;
            g.at = k;
            g.subpath = int(m_subpaths.size());
            g.curve = m_path.elementAt(k).isCurveTo();
            m_anyCurve = m_anyCurve || g.curve;
            g.a = penPoint(k - 1);
            g.b = penPoint(g.curve ? k + 2 : k);
            // The dasher flattens curves its own way.
            s.cuttable = s.cuttable && !(g.curve && m_pen.dashed);
            m_segments.push_back(g);
        }
        s.endSegment = int(m_segments.size());
        m_subpaths.push_back(s);
        readJoins(m_subpaths.back());
        if (m_pen.dashed && s.cuttable) readDashes(m_subpaths.back());
        begin = end;
    }
}

// Whether Qt's dasher takes the line from `a` to `b` to reach its box.
bool Stroke::lineMeetsDashClip(QPointF a, QPointF b) const {
    const QPointF tl = m_pen.dashClipTopLeft, br = m_pen.dashClipBottomRight;
    if (!((a.x() > tl.x() || b.x() > tl.x()) && (a.x() < br.x() || b.x() < br.x()) &&
          (a.y() > tl.y() || b.y() > tl.y()) && (a.y() < br.y() || b.y() < br.y())))
        return false;
    if (a.x() == b.x() || a.y() == b.y()) return true;
    if (a.y() > b.y()) std::swap(a, b);
    const QPointF w = b - a;
    const QPointF u = a.x() < b.x() ? QPointF(tl.x() - a.x(), br.y() - a.y()) : tl - a;
    const QPointF v = a.x() < b.x() ? QPointF(br.x() - a.x(), tl.y() - a.y()) : br - a;
    const double first = cross(u, w), second = cross(v, w);
    return (first < 0 && second > 0) || (first > 0 && second < 0);
}

// Where in the pattern Qt's dasher starts each segment of a subpath of
// lines, walking it as it does: a line it skips (beyond its box, or taking
// too many dashes) it counts whole patterns off and then at most a pattern's
// worth of dashes, so the phase after it need not follow its length.
void Stroke::readDashes(const Subpath& s) {
    const std::vector<double>& dashes = m_pen.dashes;
    const int count = int(dashes.size());
    if (count == 0) return;
    const double sum = m_pen.patternLength, inverse = 1 / sum;
    int index = 0;
    double used = m_pen.startPhase;  // of the current dash
    for (int step = 0; step < count && used >= dashes[size_t(index)]; ++step) {
        used -= dashes[size_t(index)];
        index = (index + 1) % count;
    }
    double position = 0, start = 0;
    for (int i = s.firstSegment; i < s.endSegment; ++i) {
        Segment& g = m_segments[size_t(i)];
        double phase = used;
        for (int k = 0; k < index; ++k) phase += dashes[size_t(k)];
        g.phase = phase;
        double elementLength = length(g.b - g.a);
        const double stop = start + elementLength;
        bool done = position >= stop;
        const bool skipped = elementLength * inverse > kDashRepetitionLimit || !lineMeetsDashClip(g.a, g.b);
        if (skipped) elementLength -= std::floor(elementLength * inverse) * sum;
        int most = count;
        while (!done) {
            const double at = position + dashes[size_t(index)] - used - start;
            if (at > elementLength) {
                used = dashes[size_t(index)] - (at - elementLength);
                position = stop;
                done = true;
            } else {
                position = skipped && --most <= 0 ? stop : at + start;
                done = position >= stop;
                index = (index + 1) % count;
                used = 0;
            }
        }
        start = stop;
    }
}

// The joins of a subpath: how far each reaches, and how much around its
// point the stroke surely covers. Qt joins a segment to the next one that
// has a length (a curve by its tangents there), and a closed subpath's last
// to its first; it caps an open one's ends.
void Stroke::readJoins(const Subpath& s) {
    const QPen& pen = m_pen.pen;
    const double half = m_pen.half;
    auto unit = [](QPointF v) { return v / length(v); };
    auto startTangent = [&](const Segment& g) {
        if (g.curve)
            for (const int k : {g.at, g.at + 1})
                if (penPoint(k) != g.a) return unit(penPoint(k) - g.a);
        return unit(g.b - g.a);
    };
    auto endTangent = [&](const Segment& g) {
        if (g.curve)
            for (const int k : {g.at + 1, g.at})
                if (penPoint(k) != g.b) return unit(g.b - penPoint(k));
        return unit(g.b - g.a);
    };
    auto hasLength = [&](const Segment& g) {
        return g.a != g.b || (g.curve && (penPoint(g.at) != g.a || penPoint(g.at + 1) != g.a));
    };
    // Every end reaches as the segment's body does unless a join says more.
    std::vector<int> real;
    for (int i = s.firstSegment; i < s.endSegment; ++i) {
        Segment& g = m_segments[size_t(i)];
        g.atA.join = g.atB.join = bodyReach(g);
        if (hasLength(g)) real.push_back(i);
    }
    if (real.empty()) return;  // nothing is drawn, nothing is sure
    // Sets what happens at the point where `prev` ends and `next` starts, on
    // both and on the segments of no length between them.
    auto mark = [&](int prev, int next, const End& end) {
        auto set = [&](End& e) {
            const double join = std::max(e.join, end.join);
            e = end;
            e.join = join;
        };
        if (prev >= 0) set(m_segments[size_t(prev)].atB);
        if (next >= 0) set(m_segments[size_t(next)].atA);
        // Across the start of a closed subpath when `next` comes first.
        const int count = s.endSegment - s.firstSegment;
        const int from = prev >= 0 ? prev + 1 : s.firstSegment;
        const int to = next >= 0 ? (next > prev ? next : next + count) : s.endSegment;
        for (int k = from; k < to; ++k) {
            Segment& g = m_segments[size_t(k < s.endSegment ? k : k - count)];
            set(g.atA);
            set(g.atB);
        }
    };
    auto join = [&](int prev, int next) {
        End e;
        e.in = endTangent(m_segments[size_t(prev)]);
        e.out = startTangent(m_segments[size_t(next)]);
        const double cosTurn = std::clamp(dot(e.in, e.out), -1.0, 1.0);
        const double cosHalf = std::sqrt((1 + cosTurn) / 2);  // of half the turn
        // A bevel covers the turn's outside up to the line between the two
        // outlines' ends; a miter or a round join all within half the width.
        e.join = half;
        e.cover = cosHalf;
        switch (pen.joinStyle()) {
            case Qt::SvgMiterJoin:
                // Mitred where the tip lies within the limit, else bevelled.
                if (cosHalf > 0 && 1 / cosHalf <= pen.miterLimit() * 1.001) e.join = half / cosHalf * 1.001;
                if (cosHalf > 0 && 1 / cosHalf < pen.miterLimit() * 0.999) {
                    e.cover = 1;
                    e.miter = half / cosHalf;
                }
                break;
            case Qt::MiterJoin:
                e.join = half + m_pen.width * pen.miterLimit();
                break;
            case Qt::RoundJoin:
                e.cover = 1;
                break;
            default:
                break;
        }
        mark(prev, next, e);
    };
    for (size_t i = 1; i < real.size(); ++i) join(real[i - 1], real[i]);
    if (s.closed) {
        join(real.back(), real.front());
        return;
    }
    // An open subpath's caps: round and square ones cover half the width
    // beyond its ends, flat ones nothing.
    const double cover = pen.capStyle() == Qt::FlatCap ? 0 : 1;
    End start;
    start.cover = cover;
    start.out = startTangent(m_segments[size_t(real.front())]);
    mark(-1, real.front(), start);
    End end;
    end.cover = cover;
    end.in = endTangent(m_segments[size_t(real.back())]);
    mark(real.back(), -1, end);
}

void Stroke::measureBoxes() {
    for (Segment& g : m_segments) {
        const double body = bodyReach(g);
        // By hand: a rectangle of no area counts for nothing in QRectF's union.
        double left = std::min(g.a.x(), g.b.x()), right = std::max(g.a.x(), g.b.x());
        double top = std::min(g.a.y(), g.b.y()), bottom = std::max(g.a.y(), g.b.y());
        if (g.curve)
            for (const int k : {g.at, g.at + 1}) {
                const QPointF c = penPoint(k);
                left = std::min(left, c.x());
                right = std::max(right, c.x());
                top = std::min(top, c.y());
                bottom = std::max(bottom, c.y());
            }
        QRectF box(QPointF(left - body, top - body), QPointF(right + body, bottom + body));
        box |= QRectF(g.a.x() - g.atA.join, g.a.y() - g.atA.join, 2 * g.atA.join, 2 * g.atA.join);
        box |= QRectF(g.b.x() - g.atB.join, g.b.y() - g.atB.join, 2 * g.atB.join, 2 * g.atB.join);
        g.box = m_pen.toDevice.mapRect(box).adjusted(-kMargin, -kMargin, kMargin, kMargin);
    }
}

// A tile's pixels, and the little that Qt's rounding of an outline may move
// it by, on the device.
Quad Stroke::sureQuad(const QRect& pixels) const {
    const QRectF r = QRectF(pixels).adjusted(-1.0 / 128, -1.0 / 128, 1.0 / 128, 1.0 / 128) & QRectF(m_area);
    return {m_pen.fromDevice.map(r.topLeft()), m_pen.fromDevice.map(r.topRight()),
            m_pen.fromDevice.map(r.bottomRight()), m_pen.fromDevice.map(r.bottomLeft())};
}

Quad Stroke::quadOf(const QRect& pixels, double grow) const {
    const QRectF r = QRectF(pixels).adjusted(-grow, -grow, grow, grow);
    return {m_pen.fromDevice.map(r.topLeft()), m_pen.fromDevice.map(r.topRight()),
            m_pen.fromDevice.map(r.bottomRight()), m_pen.fromDevice.map(r.bottomLeft())};
}

// A miter's tip: the kite from the point out to the outlines' ends and on
// to the tip, `tip` from the point along the turn's outer bisector; none
// where the join is not a miter of the SVG kind. Qt's outline adds it up as
// a region of its own.
std::optional<Quad> Stroke::miterOf(QPointF v, const End& e, double tip) const {
    if (!(tip > 0) || m_pen.pen.joinStyle() != Qt::SvgMiterJoin || e.in.isNull() || e.out.isNull())
        return std::nullopt;
    const QPointF outward = e.in - e.out;
    const double l = length(outward);
    if (!(l > 0)) return std::nullopt;
    const QPointF bisector = outward / l;
    // Each outline's end: half the width out from the point, on the turn's
    // outer side.
    auto outerNormal = [&](QPointF d) {
        const QPointF n(-d.y(), d.x());
        return dot(n, bisector) >= 0 ? n : -n;
    };
    return Quad{v, v + m_pen.half * outerNormal(e.in), v + tip * bisector,
                v + m_pen.half * outerNormal(e.out)};
}

// Whether the join at `v` reaches the tile beyond its segments' bodies.
bool Stroke::joinReaches(QPointF v, const End& e, double body, const Quad& tile) const {
    if (!(e.join > body)) return false;
    if (const std::optional<Quad> miter = miterOf(v, e, e.join)) {
        // A little wider than the miter for the rounding of its corners.
        const QPointF centre = ((*miter)[0] + (*miter)[1] + (*miter)[2] + (*miter)[3]) / 4;
        Quad grown = *miter;
        for (QPointF& corner : grown) corner = centre + (corner - centre) * 1.001;
        return convexMeet(grown, tile);
    }
    return distanceToQuad(tile, v) <= e.join;
}

bool Stroke::reaches(const Segment& g, const Quad& tile) const {
    if (g.curve) return true;  // its box said so
    const double body = bodyReach(g);
    if (segmentDistanceToQuad(tile, g.a, g.b) <= body) return true;
    return joinReaches(g.a, g.atA, body, tile) || joinReaches(g.b, g.atB, body, tile);
}

// Whether the stroke of the whole path surely covers every pixel of the
// tile whole. Qt's outline of a stroke of lines adds up, point by point, the
// outlines of each segment's band, each join's wedge and each cap, all
// turning one way: a point within half the width of the path is covered
// where its nearest point of the path lies inside a segment, or at a join
// (or round or square cap) that covers that far out. Curves, whose offsets
// may fold back, are left to the painter.
bool Stroke::insideBand(const Segment& g, const Quad& tile) const {
    const QPointF d = g.b - g.a;
    const double l = length(d);
    if (g.curve || !(l > 0)) return false;
    const QPointF u = d / l;
    const double inner = m_pen.half * (1 - 1e-9);
    for (const QPointF& corner : tile) {
        const QPointF v = corner - g.a;
        const double along = dot(v, u), across = cross(u, v);
        if (!(along > 0 && along < l && std::abs(across) < inner)) return false;
    }
    return true;
}

// A wide stroke's band that held the last tile filled often holds the next.
bool Stroke::heldByHint(const Quad& tile) const {
    return m_fillable && !m_anyCurve && m_hint >= 0 && insideBand(m_segments[size_t(m_hint)], tile);
}

bool Stroke::coveredWhole(const std::vector<int>& candidates, const Quad& tile) {
    for (const int i : candidates)
        if (m_segments[size_t(i)].curve) return false;
    // Inside one segment's band; the next tile tries that one first.
    for (const int i : candidates)
        if (insideBand(m_segments[size_t(i)], tile)) {
            m_hint = i;
            return true;
        }
    // Inside one miter's tip.
    for (const int i : candidates) {
        const Segment& g = m_segments[size_t(i)];
        for (const auto& [v, e] : {std::pair(g.a, g.atA), std::pair(g.b, g.atB)})
            if (const std::optional<Quad> miter = miterOf(v, e, e.miter)) {
                bool inside = true;
                for (const QPointF& corner : tile) inside = inside && insideShrunk(*miter, corner);
                if (inside) return true;
            }
    }
    const QPointF centre = (tile[0] + tile[2]) / 2;
    double radius = 0;
    for (const QPointF& corner : tile) radius = std::max(radius, length(corner - centre));
    double nearest = std::numeric_limits<double>::infinity();
    for (const int i : candidates) {
        const Segment& g = m_segments[size_t(i)];
        nearest = std::min(nearest, distanceToSegment(centre, g.a, g.b));
    }
    // Every point of the tile lies within `far` of the path.
    const double far = nearest + radius;
    if (!(far < m_pen.half * (1 - 1e-9))) return false;
    // A point whose nearest point of the path is where segments meet (or a
    // subpath ends) lies in that point's cone: beyond the segment before it
    // and before the one after. The stroke covers it if the join there
    // covers that far out, or the tile misses the cone.
    auto harmless = [&](QPointF v, const End& e) {
        if (m_pen.half * e.cover > far || length(v - centre) > far + radius) return true;
        bool beyondIn = e.in.isNull(), beforeOut = e.out.isNull();
        double farthest = 0;
        for (const QPointF& corner : tile) {
            const QPointF r = corner - v;
            const double eps = 1e-9 * (length(r) + 1);
            beyondIn = beyondIn || dot(r, e.in) > eps;
            beforeOut = beforeOut || dot(r, e.out) < -eps;
            farthest = std::max(farthest, length(r));
        }
        return !(beyondIn && beforeOut) || farthest < m_pen.half * e.cover;
    };
    for (const int i : candidates) {
        const Segment& g = m_segments[size_t(i)];
        if (!harmless(g.a, g.atA) || !harmless(g.b, g.atB)) return false;
    }
    return true;
}

// Where a dashed run of segments from `first` can start: at a segment no
// earlier than `earliest`, led in along it by so much that Qt's dasher
// stands where the whole subpath has it there. The lead-in runs straight
// back from the segment's start, away from the tile, and must stay beyond
// its reach and within the dasher's box (where the dasher counts it
// exactly); else the run starts a segment earlier. None when it cannot
// start after `earliest` (the run then goes on from the one before it).
std::optional<Stroke::DashedStart> Stroke::dashedStart(int first, int earliest, const Quad& reach) const {
    const double sum = m_pen.patternLength;
    for (; first >= earliest; --first) {
        const Segment& g = m_segments[size_t(first)];
        if (first == m_subpaths[size_t(g.subpath)].firstSegment) return DashedStart{first, std::nullopt};
        const QPointF d = g.b - g.a;
        const double l = length(d);
        if (!(l > 0)) continue;
        const double share = std::fmod(g.phase - m_pen.startPhase + sum, sum);
        if (share < sum * 1e-12 || sum - share < sum * 1e-12) return DashedStart{first, std::nullopt};
        const QPointF from = g.a - d / l * share;
        if (segmentDistanceToQuad(reach, from, g.a) > bodyReach(g) && lineMeetsDashClip(from, g.a))
            return DashedStart{first, userPoint(from)};
    }
    return std::nullopt;
}

// The segments [first, last] of one subpath, from where the first starts
// (after `lead`, when given), or, with `goOn`, on from where `to` is. With a
// `trim` box (on the device, holding all the tile's reach), a line at the
// run's start or end that comes a long way from beyond it starts or ends
// where it enters the box: what lies beyond, and the cap put there, reach
// no pixel of the tile, while the painter would walk the whole length of
// its outline's edges.
void Stroke::appendRun(QPainterPath& to, int first, int last, bool goOn, std::optional<QPointF> lead,
                       const QRectF* trim, bool trimStart, bool trimEnd) const {
    auto user = [&](int element) { return QPointF(m_path.elementAt(element)); };
    auto shares = [&](int i) -> std::optional<std::pair<double, double>> {
        const Segment& g = m_segments[size_t(i)];
        if (!trim || g.curve) return std::nullopt;
        const QPointF a = m_pen.toDevice.map(g.a), b = m_pen.toDevice.map(g.b);
        const double far = kTrimmedAtLeast * std::max(trim->width(), trim->height()) / length(b - a);
        const auto part = insideBox(a, b, *trim);
        if (!part) return std::nullopt;
        return std::make_pair(part->first > far ? part->first : 0.0,
                              1 - part->second > far ? part->second : 1.0);
    };
    double startShare = 0, endShare = 1;
    if (trimStart && !goOn && !lead)
        if (const auto part = shares(first)) startShare = part->first;
    if (trimEnd)
        if (const auto part = shares(last)) endShare = part->second;
    const int begin = m_segments[size_t(first)].at;
    if (!goOn) {
        const QPointF a = user(begin - 1);
        if (lead) {
            to.moveTo(*lead);
            to.lineTo(a);
        } else {
            to.moveTo(a + (user(begin) - a) * startShare);
        }
    }
    for (int i = first; i <= last; ++i) {
        const int k = m_segments[size_t(i)].at;
        if (m_path.elementAt(k).isCurveTo()) {
            to.cubicTo(user(k), user(k + 1), user(k + 2));
        } else if (i == last && endShare < 1) {
            const QPointF from = user(k - 1);
            to.lineTo(from + (user(k) - from) * endShare);
        } else {
            to.lineTo(user(k));
        }
    }
}

// Whether `path` is moves each followed by one line, and nothing else.
bool isSingleLines(const QPainterPath& path) {
    for (int i = 0; i < path.elementCount(); ++i)
        if (path.elementAt(i).type !=
            (i % 2 == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement))
            return false;
    return true;
}

// Qt strokes a path that is nothing but single lines with a line rasterizer
// of its own: a part of a path that is not, made of single lines, gets a
// line of no length at its end, which the stroker passes over and which
// keeps the part from looking like that.
void keepFromSingleLines(QPainterPath& part) {
    if (!isSingleLines(part)) return;
    const QPointF at = part.currentPosition();
    part.lineTo(at + QPointF(1, 0));
    part.setElementPositionAt(part.elementCount() - 1, at.x(), at.y());
}

// The pieces of the path that the segments `candidates` (in order) make:
// a closed subpath whole where all of it reaches the tile, one that may not
// be cut whole where any of it does, else its runs of reaching segments, a
// closed one's last and first joined as the whole joins them (but for
// dashes, which start again there).
QPainterPath Stroke::pieces(const std::vector<int>& candidates, const Quad& reach, const QRectF* trim) const {
    QPainterPath out;
    size_t i = 0;
    while (i < candidates.size()) {
        const Subpath& s = m_subpaths[size_t(m_segments[size_t(candidates[i])].subpath)];
        size_t j = i;
        while (j < candidates.size() && candidates[j] < s.endSegment) ++j;
        const bool all = int(j - i) == s.endSegment - s.firstSegment;
        if (all && !s.closed && !m_pen.dashed && s.cuttable) {
            // Its ends may still lie far beyond the tile.
            appendRun(out, s.firstSegment, s.endSegment - 1, false, std::nullopt, trim, true, true);
            i = j;
            continue;
        }
        if (!s.cuttable || all) {
            SVGPathReader::appendElements(out, m_path, s.begin, s.end);
            i = j;
            continue;
        }
        // Runs of consecutive segments.
        std::vector<std::pair<int, int>> runs;
        for (size_t k = i; k < j; ++k) {
            if (!runs.empty() && runs.back().second + 1 == candidates[k])
                runs.back().second = candidates[k];
            else
                runs.emplace_back(candidates[k], candidates[k]);
        }
        if (m_pen.dashed) {
            // Each run from where its dashes can be put in phase, going on
            // from the run before where that would reach back into it.
            std::optional<DashedStart> start;
            int last = -1;
            for (const auto& [first, end] : runs) {
                const auto from =
                    dashedStart(first, last + 1 > s.firstSegment ? last + 1 : s.firstSegment, reach);
                if (!from && start) {
                    last = end;
                    continue;
                }
                if (start) appendRun(out, start->first, last, false, start->lead);
                start = from.value_or(DashedStart{s.firstSegment, std::nullopt});
                last = end;
            }
            appendRun(out, start->first, last, false, start->lead);
            i = j;
            continue;
        }
        if (s.closed && runs.size() > 1 && runs.front().first == s.firstSegment &&
            runs.back().second == s.endSegment - 1) {
            // Across the start of a closed subpath: its last run goes on
            // into its first, through the join the whole has there.
            appendRun(out, runs.back().first, s.endSegment - 1, false, std::nullopt, trim, true, false);
            appendRun(out, s.firstSegment, runs.front().second, true, std::nullopt, trim, false, true);
            runs.pop_back();
            runs.erase(runs.begin());
        }
        for (const auto& [first, last] : runs)
            appendRun(out, first, last, false, std::nullopt, trim, true, true);
        i = j;
    }
    if (!m_singleLines) keepFromSingleLines(out);
    return out;
}

// What one call over the candidates' pieces costs the painter for the tile
// (see CallCost). Drawn through a view, the call rasterizes the tile's rows
// alone (its lines cut short where they come from far); else the device's.
// How much the painter would rasterize of the candidates in the tile: the
// length of their outlines' edges within what the tile reaches (device
// pixels). Past a certain amount, Qt's rasterizer spends most of its time
// on it (its cells no longer fit, and it goes over every edge again for each
// band of the tile it makes).
double Stroke::work(const std::vector<int>& candidates, const QRect& pixels) const {
    const double grow = (m_pen.half * 2) * m_pen.scale + kMargin;
    const QRectF box = QRectF(pixels).adjusted(-grow, -grow, grow, grow);
    double total = 0;
    auto clipped = [&](QPointF a, QPointF b) {
        if (const auto part = insideBox(a, b, box)) total += (part->second - part->first) * length(b - a);
    };
    for (const int i : candidates) {
        const Segment& g = m_segments[size_t(i)];
        const QPointF a = m_pen.toDevice.map(g.a), b = m_pen.toDevice.map(g.b);
        if (!g.curve) {
            clipped(a, b);
            continue;
        }
        const QPointF c1 = m_pen.toDevice.map(penPoint(g.at)), c2 = m_pen.toDevice.map(penPoint(g.at + 1));
        clipped(a, c1);
        clipped(c1, c2);
        clipped(c2, b);
    }
    return 2 * total;
}

CallCost Stroke::reckon(const std::vector<int>& candidates, const QRect& pixels) const {
    const QRectF raster(m_view ? pixels : m_area);
    const double half = m_pen.half * m_pen.scale + kMargin;
    auto turn = [](const End& e) { return joinTurns(e.in, e.out); };
    CallCost cost;
    for (const int i : candidates) {
        const Segment& g = m_segments[size_t(i)];
        const QPointF a = m_pen.toDevice.map(g.a), b = m_pen.toDevice.map(g.b);
        const double turns = turn(g.atA) + turn(g.atB);
        cost.elements += 1;
        if (!g.curve) {
            cost.addLine(a, b, half, turns, raster);
            continue;
        }
        const QPointF c1 = m_pen.toDevice.map(penPoint(g.at)), c2 = m_pen.toDevice.map(penPoint(g.at + 1));
        cost.elements += 2;
        cost.addLine(a, c1, half, turns, raster);
        cost.addLine(c1, c2, half, 0, raster);
        cost.addLine(c2, b, half, 0, raster);
    }
    return cost;
}

double Stroke::cost(const std::vector<int>& candidates, const QRect& pixels) const {
    const QRectF raster(m_view ? pixels : m_area);
    return reckon(candidates, pixels).seconds(raster.height(), raster.width(), 1);
}

void Stroke::paint(const QRect& pixels, const QPainterPath& part, bool filled) {
    if (m_view) {
        QImage& image = *m_image;
        QImage view(const_cast<uchar*>(image.constBits()) + qsizetype(pixels.y()) * image.bytesPerLine() +
                        qsizetype(pixels.x()) * (image.depth() / 8),
                    pixels.width(), pixels.height(), image.bytesPerLine(), image.format());
        QPainter painter(&view);
        painter.setRenderHints(m_painter->renderHints());
        painter.setCompositionMode(m_painter->compositionMode());
        painter.setOpacity(m_painter->opacity());
        if (filled) {
            painter.fillRect(view.rect(), m_painter->pen().color());
        } else {
            painter.setTransform(m_painter->deviceTransform() *
                                 QTransform::fromTranslate(-pixels.x(), -pixels.y()));
            painter.setPen(m_painter->pen());
            painter.drawPath(part);
        }
        return;
    }
    const QTransform world = m_painter->worldTransform();
    m_painter->save();
    m_painter->resetTransform();
    m_painter->setClipRect(pixels, Qt::IntersectClip);
    if (filled) {
        m_painter->fillRect(pixels, m_painter->pen().color());
    } else {
        m_painter->setWorldTransform(world);
        m_painter->setBrush(Qt::NoBrush);
        m_painter->drawPath(part);
    }
    m_painter->restore();
}

// Draws the tile: filled where the stroke surely covers it whole, in four
// smaller tiles where those cost the painter less, else in one call over
// its candidates' pieces (the whole path for the first tile, the device).
void Stroke::drawTile(const QRect& pixels, std::vector<int> candidates, const CancelToken& cancel,
                      std::vector<Tile>* tiles) {
    if (cancel.isCancelled()) return;
    const bool whole = pixels == m_area;
    const Quad sure = sureQuad(pixels);
    const bool filled = heldByHint(sure) || (m_fillable && coveredWhole(candidates, sure));
    if (!filled && pixels.width() > kSmallestTile && pixels.height() > kSmallestTile) {
        // Each side halved, but one under half the other: a long tile is
        // cut across alone.
        auto cuts = [](int from, int size, int other) {
            std::vector<std::pair<int, int>> out;
            if (2 * size > other) {
                out.emplace_back(from, size / 2);
                out.emplace_back(from + size / 2, size - size / 2);
            } else {
                out.emplace_back(from, size);
            }
            return out;
        };
        const auto columns = cuts(pixels.left(), pixels.width(), pixels.height());
        const auto rows = cuts(pixels.top(), pixels.height(), pixels.width());
        struct Part {
            QRect pixels;
            std::vector<int> candidates;
        };
        std::vector<Part> parts;
        double split = 0;
        size_t handed = 0;
        for (const auto& [y, h] : rows)
            for (const auto& [x, w] : columns) {
                Part part{QRect(x, y, w, h), {}};
                const Quad reach = quadOf(part.pixels, kMargin);
                for (const int i : candidates) {
                    const Segment& g = m_segments[size_t(i)];
                    if (g.box.intersects(QRectF(part.pixels)) && reaches(g, reach))
                        part.candidates.push_back(i);
                }
                // One the stroke covers whole costs no call.
                if (!part.candidates.empty() &&
                    !(m_fillable && coveredWhole(part.candidates, sureQuad(part.pixels)))) {
                    split += cost(part.candidates, part.pixels);
                    handed += part.candidates.size();
                }
                parts.push_back(std::move(part));
            }
        const bool wide = m_fillable && !m_anyCurve && m_pen.width * m_pen.scale >= 2 * kSmallestTile;
        // Quarters that repeat few of the tile's pieces are worth it once
        // the tile's cells are many: the rasterizer's memory for a call's
        // cells is small, and it goes over the outline again for each part
        // of the rows it makes to fit. So are a wide stroke's many pieces,
        // whatever they repeat: its quarters are mostly covered whole, and
        // filled.
        const bool crowded =
            work(candidates, pixels) > kManyCells &&
            (handed <= candidates.size() * 5 / 2 || (wide && candidates.size() >= kManyPieces));
        if (crowded || (!wide && split < kSplitGain * cost(candidates, pixels))) {
            std::vector<int>().swap(candidates);
            for (Part& part : parts)
                if (!part.candidates.empty())
                    drawTile(part.pixels, std::move(part.candidates), cancel, tiles);
            return;
        }
    }
    if (whole && !filled) {
        // As one drawPath draws it.
        m_painter->save();
        m_painter->setBrush(Qt::NoBrush);
        m_painter->drawPath(m_path);
        m_painter->restore();
        if (tiles) tiles->push_back({pixels, m_path.elementCount(), false});
        return;
    }
    // Lines are cut short only for views: Qt's dasher counts a line's dashes
    // from its start.
    const double beyond = bodyReach(Segment{}) * m_pen.scale + kMargin + 1;
    const QRectF trim = QRectF(pixels).adjusted(-beyond, -beyond, beyond, beyond);
    const QPainterPath part =
        filled ? QPainterPath() : pieces(candidates, quadOf(pixels, kMargin), m_view ? &trim : nullptr);
    paint(pixels, part, filled);
    if (tiles) tiles->push_back({pixels, part.elementCount(), filled});
}

void Stroke::draw(const CancelToken& cancel, std::vector<Tile>* tiles) {
    const QPaintDevice* device = m_painter->device();
    m_area = QRect(0, 0, device->width(), device->height());
    const QPen original = m_painter->pen();
    if (!setUpPen()) return;
    readSegments();
    measureBoxes();
    m_singleLines = isSingleLines(m_path);
    // Qt rasterizes a call over its whole device whatever the clip, so a
    // tile of an image is drawn through an image of its own that views the
    // device's pixels; elsewhere through a clip. But Qt's dasher skips what
    // lies beyond its device: dashes are drawn on the device itself.
    if (device->devType() == QInternal::Image) m_image = static_cast<QImage*>(m_painter->device());
    m_view = m_image && !m_pen.dashed && m_image->depth() >= 8 && m_image->colorCount() == 0 &&
             m_image->devicePixelRatio() == 1 && !m_painter->hasClipping();
    // The device is the first tile; each smaller one looks at its parent's.
    const Quad reach = quadOf(m_area, kMargin);
    std::vector<int> candidates;
    for (int i = 0; i < int(m_segments.size()); ++i) {
        const Segment& g = m_segments[size_t(i)];
        if (g.box.intersects(QRectF(m_area)) && reaches(g, reach)) candidates.push_back(i);
    }
    if (!candidates.empty()) drawTile(m_area, std::move(candidates), cancel, tiles);
    m_painter->setPen(original);
}

}  // namespace

bool worthIt(const QPainter& painter, const QPainterPath& path) {
    const QPen pen = painter.pen();
    if (pen.style() == Qt::NoPen) return false;
    const int n = path.elementCount();
    if (n >= kLongPath) return true;
    double width = pen.widthF();
    if (!pen.isCosmetic()) {
        const QTransform t = painter.deviceTransform();
        width *= std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    }
    width = std::max(width, 1.0);
    return double(n) * width * width >= kWideWork;
}

namespace {
thread_local bool t_alwaysTiles = false;

// A thin pen's stroker draws each line by itself, as it comes: a long path
// goes to it in runs, each going on from where the last one ended.
void drawThin(QPainter* painter, const QPainterPath& path, const CancelToken& cancel) {
    const int n = path.elementCount();
    if (n <= kThinRun) {
        if (n > 0) painter->drawPath(path);
        return;
    }
    for (int begin = 0; begin < n && !cancel.isCancelled();) {
        int end = std::min(n, begin + kThinRun);
        while (end < n && path.elementAt(end).type == QPainterPath::CurveToDataElement) ++end;
        QPainterPath run;
        if (!path.elementAt(begin).isMoveTo()) run.moveTo(path.elementAt(begin - 1));
        SVGPathReader::appendElements(run, path, begin, end);
        painter->drawPath(run);
        begin = end;
    }
}

// What one call hands the painter: the subpaths whose stroke can reach the
// device, the path itself where all can (none: none can). A subpath far off
// the device costs the call as much as one on it, and more once it lies
// beyond the rasterizer's coordinates. Nothing where what reaches the device
// itself lies beyond them (tiles cut it short).
std::optional<QPainterPath> reachingPart(const QPainter& painter, const QPainterPath& path, const QRect& area,
                                         bool* beyondLimit) {
    const QPen pen = painter.pen();
    const QTransform t = painter.deviceTransform();
    double reach = std::max(pen.widthF(), qreal(1)) / 2;
    if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
        reach *= std::max(pen.miterLimit(), std::numbers::sqrt2);
    else
        reach *= std::numbers::sqrt2;
    if (!pen.isCosmetic()) reach *= std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    reach += kMargin;
    *beyondLimit = !std::isfinite(reach);
    const QRectF device(area);
    const QRectF limit(QPointF(-kCoordinateLimit, -kCoordinateLimit),
                       QPointF(kCoordinateLimit, kCoordinateLimit));
    std::vector<std::pair<int, int>> kept;
    bool all = true;
    const int n = path.elementCount();
    for (int begin = 0; begin < n && !*beyondLimit;) {
        int end = begin + 1;
        while (end < n && !path.elementAt(end).isMoveTo()) ++end;
        // Grown by the reach: a line along an axis has a box of no area,
        // which meets nothing.
        const QRectF box =
            t.mapRect(SVGPathReader::controlBox(path, begin, end)).adjusted(-reach, -reach, reach, reach);
        if (box.intersects(device)) {
            kept.emplace_back(begin, end);
            *beyondLimit = !limit.contains(box);
        } else {
            all = false;
        }
        begin = end;
    }
    if (all || *beyondLimit) return std::nullopt;
    QPainterPath part;
    part.setFillRule(path.fillRule());
    for (const auto& [begin, end] : kept) SVGPathReader::appendElements(part, path, begin, end);
    if (!part.isEmpty() && !isSingleLines(path)) keepFromSingleLines(part);
    return part;
}

}  // namespace

AlwaysTiles::AlwaysTiles() : m_before(std::exchange(t_alwaysTiles, true)) {}

AlwaysTiles::~AlwaysTiles() {
    t_alwaysTiles = m_before;
}

void draw(QPainter* painter, const QPainterPath& path, const CancelToken& cancel, std::vector<Tile>* tiles) {
    if (cancel.isCancelled() || painter->pen().style() == Qt::NoPen) return;
    const QPaintDevice* device = painter->device();
    const QRect area(0, 0, device->width(), device->height());
    // A thin pen's stroker costs no more than its pixels; a transform that
    // flattens the plane leaves the outline no area: one call draws either
    // as Qt does, and so does any stroke whose call is cheap.
    const bool thin = thinPen(*painter), flat = !painter->deviceTransform().isInvertible();
    const OneCall call = thin || flat ? OneCall{} : oneCallCost(*painter, path, area);
    // Tiles pay where one call would cost much and its quarters less; and
    // for a stroke of lines wider than the smaller tiles, which it may
    // cover whole.
    const QPen pen = painter->pen();
    const double width =
        pen.widthF() * (pen.isCosmetic() ? 1 : std::sqrt(std::abs(painter->deviceTransform().determinant())));
    const bool wide =
        width >= 2 * kSmallestTile && pen.brush().style() == Qt::SolidPattern && pen.style() == Qt::SolidLine;
    const bool tilesPay = call.seconds > kOneCallCost && (wide || call.quarters < kSplitGain * call.plain);
    if (thin || flat || (!t_alwaysTiles && !tilesPay)) {
        // Qt's dasher and thin-line stroker measure the whole path: they get it whole.
        bool beyondLimit = false;
        const std::optional<QPainterPath> part = thin || flat || painter->pen().style() != Qt::SolidLine
                                                     ? std::nullopt
                                                     : reachingPart(*painter, path, area, &beyondLimit);
        if (!beyondLimit) {
            const QPainterPath& drawn = part ? *part : path;
            painter->save();
            painter->setBrush(Qt::NoBrush);
            if (thin && painter->pen().style() == Qt::SolidLine)
                drawThin(painter, drawn, cancel);
            else if (!drawn.isEmpty())
                painter->drawPath(drawn);
            painter->restore();
            if (tiles) tiles->push_back({area, drawn.elementCount(), false});
            return;
        }
    }
    Stroke(painter, path, call.density).draw(cancel, tiles);
}

}  // namespace StrokeTiles
