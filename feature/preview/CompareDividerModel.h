#pragma once

#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <optional>

// Movable: a vertical line at a fraction of the image's width. Angled: a line
// between two handles on the canvas edges.
enum class ComparisonDividerMode { movable, angled };
// The edge of the unit square a handle sits on.
enum class ComparisonHandleEdge { top, bottom, left, right };

namespace ComparisonDividerModes {
const QList<ComparisonDividerMode>& all();
QString rawValue(ComparisonDividerMode mode);
std::optional<ComparisonDividerMode> fromRawValue(const QString& text);
}  // namespace ComparisonDividerModes

namespace ComparisonHandleEdges {
QString rawValue(ComparisonHandleEdge edge);
std::optional<ComparisonHandleEdge> fromRawValue(const QString& text);
}  // namespace ComparisonHandleEdges

// The comparison divider of one preview window. Handles are stored in
// canvas-normalized coordinates ((0, 0) top left, (1, 1) bottom right); the
// names say which handle is which, not where it sits.
//
// Threading: GUI thread only. Every setter stores and signals only a change.
class CompareDividerModel final : public QObject {
    Q_OBJECT

public:
    // Hysteresis that keeps a dragged handle on its edge near a corner.
    static constexpr double kEdgeHysteresis = 0.003;

    explicit CompareDividerModel(QObject* parent = nullptr);

    ComparisonDividerMode mode() const { return m_mode; }
    double position() const { return m_position; }
    QPointF topHandle() const { return m_topHandle; }
    QPointF bottomHandle() const { return m_bottomHandle; }
    ComparisonHandleEdge topEdge() const { return m_topEdge; }
    ComparisonHandleEdge bottomEdge() const { return m_bottomEdge; }

    void setMode(ComparisonDividerMode mode);
    void setPosition(double position);
    void setTopHandle(QPointF point);
    void setBottomHandle(QPointF point);
    void setTopEdge(ComparisonHandleEdge edge);
    void setBottomEdge(ComparisonHandleEdge edge);

    // Movable: position clamped to 0…1, edges top and bottom (handles kept).
    // Angled: each handle snapped onto the edge it belongs to.
    void normalize();
    // Index 0 moves the top handle, any other the bottom one; the point is
    // clamped, given its edge (with hysteresis) and snapped onto it.
    void setHandle(int index, double x, double y);

    // Nearest edge of (x, y) (distances clamped to 0…1; ties: left, right,
    // top, bottom). With a current edge, another edge wins only when it is
    // nearer by more than kEdgeHysteresis (the current edge's distance taken
    // from the unclamped coordinates).
    static ComparisonHandleEdge nearestEdge(double x, double y, std::optional<ComparisonHandleEdge> current);
    // (x, y) clamped to the unit square and put on `edge`.
    static QPointF edgePoint(ComparisonHandleEdge edge, double x, double y);
    // One Sutherland–Hodgman pass: the part of `points` where n·(p − p0) ≥ 0.
    // Crossing edges with |n·d| < 0.0001 add no intersection point.
    static QList<QPointF> clipPolygon(const QList<QPointF>& points, QPointF p0, QPointF n);
    // A closed path through the points; empty for none.
    static QPainterPath polygonPath(const QList<QPointF>& points);

signals:
    void modeChanged();
    void positionChanged();
    void topHandleChanged();
    void bottomHandleChanged();
    void topEdgeChanged();
    void bottomEdgeChanged();

private:
    void normalizeHandle(int index);

    ComparisonDividerMode m_mode = ComparisonDividerMode::movable;
    double m_position = 0.5;
    QPointF m_topHandle{0.5, 0};
    QPointF m_bottomHandle{0.5, 1};
    ComparisonHandleEdge m_topEdge = ComparisonHandleEdge::top;
    ComparisonHandleEdge m_bottomEdge = ComparisonHandleEdge::bottom;
};
