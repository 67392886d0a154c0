/*
 * Checks the state behind the comparison divider: a position for the movable line, and two
 * handles, each with its edge, for the angled one. Plain setters store what they are given;
 * setHandle and normalize bring values into range, and which values normalize touches depends on
 * the mode. Edge choice, signals and the polygon helpers used for clipping are tested apart from
 * any canvas. Coordinates run from 0 to 1, with y = 0 at the top.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "preview/CompareDividerModel.h"

namespace {

using Edge = ComparisonHandleEdge;

TEST(CompareDividerModel, StartsMovableAtTheMiddleWithHandlesOnTopAndBottom) {
    CompareDividerModel m;
    EXPECT_EQ(m.mode(), ComparisonDividerMode::movable);
    EXPECT_EQ(m.position(), 0.5);
    EXPECT_EQ(m.topHandle(), QPointF(0.5, 0));
    EXPECT_EQ(m.bottomHandle(), QPointF(0.5, 1));
    EXPECT_EQ(m.topEdge(), Edge::top);
    EXPECT_EQ(m.bottomEdge(), Edge::bottom);
}

TEST(CompareDividerModel, RawValuesRoundTripAndOtherWordsGiveNoCase) {
    EXPECT_EQ(ComparisonDividerModes::fromRawValue(QStringLiteral("angled")), ComparisonDividerMode::angled);
    // Raw values are case-sensitive, and an unknown word gives no value instead of a default.
    EXPECT_EQ(ComparisonDividerModes::fromRawValue(QStringLiteral("Angled")), std::nullopt);
    EXPECT_EQ(ComparisonHandleEdges::fromRawValue(QStringLiteral("right")), Edge::right);
    EXPECT_EQ(ComparisonHandleEdges::fromRawValue(QStringLiteral("middle")), std::nullopt);
}

TEST(CompareDividerModel, MovableNormalizeClampsThePositionAndLeavesTheHandles) {
    for (const auto& [given, expected] : {std::pair{-0.2, 0.0}, std::pair{1.7, 1.0}, std::pair{0.3, 0.3}}) {
        CompareDividerModel m;
        m.setTopHandle(QPointF(0.2, 0.4));
        m.setTopEdge(Edge::left);
        m.setPosition(given);
        m.normalize();
        EXPECT_EQ(m.position(), expected);
        EXPECT_EQ(m.topHandle(), QPointF(0.2, 0.4));
        // The edge is top again although left was set and is nearer to the point, 0.2 against 0.4:
        // movable mode does not choose by distance.
        EXPECT_EQ(m.topEdge(), Edge::top);
    }
}

// The start edge matters because the choice of the new edge depends on the current one.
struct HandleCase {
    int index;
    Edge startEdge;
    QPointF target;
    QPointF expectedPoint;
    Edge expectedEdge;
};

class CompareDividerSetHandle : public testing::TestWithParam<HandleCase> {};

// Near the top right corner, (0.997, 0.004) is 0.003 from the right and 0.004 from the top. That
// lead of 0.001 is too small to leave the top edge. At (0.9995, 0.004) the lead is 0.0035 and the
// handle changes to the right edge. After the choice, one coordinate snaps onto the edge and the
// other is kept.
TEST_P(CompareDividerSetHandle, ClampsPicksTheEdgeWithHysteresisAndSnaps) {
    const HandleCase c = GetParam();
    CompareDividerModel m;
    m.setMode(ComparisonDividerMode::angled);
    if (c.index == 0)
        m.setTopEdge(c.startEdge);
    else
        m.setBottomEdge(c.startEdge);
    m.setHandle(c.index, c.target.x(), c.target.y());
    // Index 5 in the last case must move the bottom handle, so everything but 0 is read from
    // there.
    const QPointF point = c.index == 0 ? m.topHandle() : m.bottomHandle();
    EXPECT_DOUBLE_EQ(point.x(), c.expectedPoint.x());
    EXPECT_DOUBLE_EQ(point.y(), c.expectedPoint.y());
    EXPECT_EQ(c.index == 0 ? m.topEdge() : m.bottomEdge(), c.expectedEdge);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareDividerSetHandle,
    testing::Values(HandleCase{0, Edge::top, {0.7, -0.3}, {0.7, 0}, Edge::top},
                    HandleCase{1, Edge::bottom, {0.999, 0.5}, {1, 0.5}, Edge::right},
                    // Near a corner the current edge holds until another is clearly nearer.
                    HandleCase{0, Edge::top, {0.997, 0.004}, {0.997, 0}, Edge::top},
                    HandleCase{0, Edge::top, {0.9995, 0.004}, {1, 0.004}, Edge::right},
                    HandleCase{5, Edge::bottom, {0.2, 0.9}, {0.2, 1}, Edge::bottom}));

TEST(CompareDividerModel, NearestEdgeTiesGoLeftRightTopBottom) {
    // The centre is 0.5 from all four edges, so only the tie order decides. No current edge is
    // passed, which leaves the preference for it out.
    EXPECT_EQ(CompareDividerModel::nearestEdge(0.5, 0.5, std::nullopt), Edge::left);
    EXPECT_EQ(CompareDividerModel::nearestEdge(0.9, 0.5, std::nullopt), Edge::right);
    EXPECT_EQ(CompareDividerModel::nearestEdge(0.5, 0.1, std::nullopt), Edge::top);
    // Top and right tie at 0: right comes first.
    EXPECT_EQ(CompareDividerModel::nearestEdge(1, 0, std::nullopt), Edge::right);
}

TEST(CompareDividerModel, AngledNormalizeSnapsBothHandlesOntoTheirEdges) {
    CompareDividerModel m;
    m.setMode(ComparisonDividerMode::angled);
    m.setTopHandle(QPointF(0.4, 0.2));
    // x = 1.4 is first clamped to 1, which puts the point on the right edge, so the handle leaves
    // its bottom edge.
    m.setBottomHandle(QPointF(1.4, 0.6));
    m.setPosition(7);
    m.normalize();
    EXPECT_EQ(m.topHandle(), QPointF(0.4, 0));
    EXPECT_EQ(m.topEdge(), Edge::top);
    EXPECT_EQ(m.bottomHandle(), QPointF(1, 0.6));
    EXPECT_EQ(m.bottomEdge(), Edge::right);
    EXPECT_EQ(m.position(), 7);  // angled leaves the position alone
}

TEST(CompareDividerModel, SignalsOnlyRealChanges) {
    CompareDividerModel m;
    // The spies start before the first setter, so that a signal for an unchanged value would be
    // counted.
    QSignalSpy position(&m, &CompareDividerModel::positionChanged);
    QSignalSpy top(&m, &CompareDividerModel::topHandleChanged);
    QSignalSpy edge(&m, &CompareDividerModel::topEdgeChanged);
    QSignalSpy mode(&m, &CompareDividerModel::modeChanged);
    m.setPosition(0.5);
    m.setTopHandle(QPointF(0.5, 0));
    m.setMode(ComparisonDividerMode::movable);
    m.normalize();
    EXPECT_EQ(position.count() + top.count() + edge.count() + mode.count(), 0);
    m.setHandle(0, 0.5, 0);  // already there
    EXPECT_EQ(top.count(), 0);
    // A move along the same edge reports the handle once and the edge not at all.
    m.setHandle(0, 0.6, 0);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(edge.count(), 0);
}

TEST(CompareDividerModel, ClipsByTheHalfPlaneTheNormalPointsTo) {
    const QList<QPointF> rect{{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    const QPointF p0(40, 0);
    // A point q stays when (q - p0) · normal is not negative: (100, 0) gives 60 * 50 = 3000 and
    // stays, (0, 0) gives -40 * 50 = -2000 and goes. New corners appear where the sides cross x =
    // 40, and the order of the points is kept.
    EXPECT_EQ(CompareDividerModel::clipPolygon(rect, p0, QPointF(50, 0)),
              (QList<QPointF>{{40, 0}, {100, 0}, {100, 50}, {40, 50}}));
    EXPECT_EQ(CompareDividerModel::clipPolygon(rect, p0, QPointF(-50, 0)),
              (QList<QPointF>{{0, 0}, {40, 0}, {40, 50}, {0, 50}}));
    // With the line at x = 200 the whole rectangle lies behind it and nothing is left; at x = -10
    // it comes back unchanged.
    EXPECT_TRUE(CompareDividerModel::clipPolygon(rect, QPointF(200, 0), QPointF(1, 0)).isEmpty());
    EXPECT_EQ(CompareDividerModel::clipPolygon(rect, QPointF(-10, 0), QPointF(1, 0)), rect);
    EXPECT_TRUE(CompareDividerModel::clipPolygon({}, p0, QPointF(1, 0)).isEmpty());
}

TEST(CompareDividerModel, PolygonPathIsClosedThroughThePoints) {
    EXPECT_TRUE(CompareDividerModel::polygonPath({}).isEmpty());
    const QPainterPath path = CompareDividerModel::polygonPath({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(path.elementCount(), 4);  // move, two lines, the closing line
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(0, 0));
    // The closing line runs along the diagonal from (10, 10) to (0, 0), so (8, 2) is inside and
    // its mirror point (2, 8) is not.
    EXPECT_TRUE(path.contains(QPointF(8, 2)));
    EXPECT_FALSE(path.contains(QPointF(2, 8)));
}

}  // namespace
