/*
 * Holds the divider's state and the geometry that keeps it valid. The plain setters store what
 * they are given without clamping or matching a handle to its edge; setHandle() and normalize() do
 * that, going through nearestEdge() and edgePoint() and then the same setters, so signals still
 * follow real changes only. The static helpers keep no state and also serve callers that clip
 * polygons. The two namespaces convert modes and edges to text and back.
 */
#include "preview/CompareDividerModel.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Exact comparison: a point differs when either coordinate differs.
bool samePoint(QPointF a, QPointF b) {
    // QPointF's own == compares approximately and could swallow a very small move.
    return a.x() == b.x() && a.y() == b.y();
}

double dot(QPointF a, QPointF b) {
    return a.x() * b.x() + a.y() * b.y();
}

}  // namespace

namespace ComparisonDividerModes {

const QList<ComparisonDividerMode>& all() {
    static const QList<ComparisonDividerMode> modes{ComparisonDividerMode::movable,
                                                    ComparisonDividerMode::angled};
    return modes;
}

QString rawValue(ComparisonDividerMode mode) {
    return mode == ComparisonDividerMode::angled ? u"angled"_s : u"movable"_s;
}

std::optional<ComparisonDividerMode> fromRawValue(const QString& text) {
    // Searches through rawValue(), so both directions share one spelling. The match is exact and
    // case-sensitive, and unknown text gives no mode.
    for (const auto mode : all())
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

}  // namespace ComparisonDividerModes

namespace ComparisonHandleEdges {

QString rawValue(ComparisonHandleEdge edge) {
    switch (edge) {
        case ComparisonHandleEdge::top:
            return u"top"_s;
        case ComparisonHandleEdge::bottom:
            return u"bottom"_s;
        case ComparisonHandleEdge::left:
            return u"left"_s;
        case ComparisonHandleEdge::right:
            return u"right"_s;
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<ComparisonHandleEdge> fromRawValue(const QString& text) {
    for (const auto edge : {ComparisonHandleEdge::top, ComparisonHandleEdge::bottom,
                            ComparisonHandleEdge::left, ComparisonHandleEdge::right})
        if (rawValue(edge) == text) return edge;
    return std::nullopt;
}

}  // namespace ComparisonHandleEdges

CompareDividerModel::CompareDividerModel(QObject* parent) : QObject(parent) {}

void CompareDividerModel::setMode(ComparisonDividerMode mode) {
    if (m_mode == mode) return;
    m_mode = mode;
    emit modeChanged();
}

void CompareDividerModel::setPosition(double position) {
    if (m_position == position) return;
    m_position = position;
    emit positionChanged();
}

void CompareDividerModel::setTopHandle(QPointF point) {
    if (samePoint(m_topHandle, point)) return;
    m_topHandle = point;
    emit topHandleChanged();
}

void CompareDividerModel::setBottomHandle(QPointF point) {
    if (samePoint(m_bottomHandle, point)) return;
    m_bottomHandle = point;
    emit bottomHandleChanged();
}

void CompareDividerModel::setTopEdge(ComparisonHandleEdge edge) {
    if (m_topEdge == edge) return;
    m_topEdge = edge;
    emit topEdgeChanged();
}

void CompareDividerModel::setBottomEdge(ComparisonHandleEdge edge) {
    if (m_bottomEdge == edge) return;
    m_bottomEdge = edge;
    emit bottomEdgeChanged();
}

void CompareDividerModel::normalize() {
    // The handles may now disagree with the reset edges. Back in angled mode normalize() repairs
    // that: a handle at (0, 0.4) marked top is 0.4 away from top but 0 from left, so it returns to
    // left.
    if (m_mode == ComparisonDividerMode::movable) {
        // NaN stays out of the model: it would never compare equal again.
        setPosition(std::isnan(m_position) ? 0.5 : clamp01(m_position));
        setTopEdge(ComparisonHandleEdge::top);
        setBottomEdge(ComparisonHandleEdge::bottom);
        return;
    }
    normalizeHandle(0);
    normalizeHandle(1);
}

void CompareDividerModel::normalizeHandle(int index) {
    // Running a stored point through setHandle() again changes nothing once it lies on its edge,
    // so normalize() can be repeated without extra signals.
    const QPointF handle = index == 0 ? m_topHandle : m_bottomHandle;
    setHandle(index, handle.x(), handle.y());
}

void CompareDividerModel::setHandle(int index, double x, double y) {
    x = clamp01(x);
    y = clamp01(y);
    const bool top = index == 0;
    const ComparisonHandleEdge edge = nearestEdge(x, y, top ? m_topEdge : m_bottomEdge);
    const QPointF point = edgePoint(edge, x, y);
    if (top) {
        // The point is stored and signalled before the edge, so a slot called directly from the
        // handle's signal still reads the previous edge.
        setTopHandle(point);
        setTopEdge(edge);
    } else {
        setBottomHandle(point);
        setBottomEdge(edge);
    }
}

ComparisonHandleEdge CompareDividerModel::nearestEdge(double x, double y,
                                                      std::optional<ComparisonHandleEdge> current) {
    const std::pair<ComparisonHandleEdge, double> candidates[] = {
        {ComparisonHandleEdge::left, clamp01(x)},
        {ComparisonHandleEdge::right, clamp01(1 - x)},
        {ComparisonHandleEdge::top, clamp01(y)},
        {ComparisonHandleEdge::bottom, clamp01(1 - y)},
    };
    auto winner = candidates[0];
    for (const auto& candidate : candidates)
        if (candidate.second < winner.second) winner = candidate;
    if (!current) return winner.first;
    double currentDistance = 0;
    switch (*current) {
        case ComparisonHandleEdge::top:
            currentDistance = y;
            break;
        case ComparisonHandleEdge::bottom:
            currentDistance = 1 - y;
            break;
        case ComparisonHandleEdge::left:
            currentDistance = x;
            break;
        case ComparisonHandleEdge::right:
            currentDistance = 1 - x;
            break;
    }
    // With top as the current edge, (0.002, 0.004) stays on top because 0.002 + 0.003 is not below
    // 0.004. At (0.002, 0.006) the sum 0.005 is below 0.006 and the handle moves to left. Without
    // this margin a drag near a corner would flip between edges.
    return winner.second + kEdgeHysteresis < currentDistance ? winner.first : *current;
}

QPointF CompareDividerModel::edgePoint(ComparisonHandleEdge edge, double x, double y) {
    x = clamp01(x);
    y = clamp01(y);
    switch (edge) {
        case ComparisonHandleEdge::top:
            return {x, 0};
        case ComparisonHandleEdge::bottom:
            return {x, 1};
        case ComparisonHandleEdge::left:
            return {0, y};
        case ComparisonHandleEdge::right:
            return {1, y};
    }
    return {x, y};
}

// Walks the edges beginning with the one from the last point to the first, adding a crossing where
// the side changes and then the end point if it is inside; that order keeps the outline's
// direction. A 100 by 100 square cut at x = 40 with n = (100, 0) gives (40, 0), (100, 0), (100,
// 100), (40, 100).
QList<QPointF> CompareDividerModel::clipPolygon(const QList<QPointF>& points, QPointF p0, QPointF n) {
    QList<QPointF> result;
    if (points.isEmpty()) return result;
    QPointF prev = points.last();
    bool prevInside = dot(n, prev - p0) >= 0;
    for (const QPointF& cur : points) {
        const bool curInside = dot(n, cur - p0) >= 0;
        const QPointF d = cur - prev;
        const double denominator = dot(n, d);
        if (prevInside != curInside && std::abs(denominator) >= 0.0001) {
            // The length of n cancels out here, so it need not be a unit vector, though it does
            // count in the 0.0001 test above. In the square's top edge t is 4000 / 10000 = 0.4.
            double t = dot(n, p0 - prev) / denominator;
            // Rounding can carry t just past either end; clamping keeps the new point on the edge.
            if (t <= 0)
                t = 0;
            else if (t > 1)
                t = 1;
            result.append(prev + d * t);
        }
        if (curInside) result.append(cur);
        prev = cur;
        prevInside = curInside;
    }
    return result;
}

QPainterPath CompareDividerModel::polygonPath(const QList<QPointF>& points) {
    QPainterPath path;
    if (points.isEmpty()) return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}
