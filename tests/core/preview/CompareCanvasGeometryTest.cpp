/*
 * Checks how the comparison canvas places the picture, the divider line and its handles, and how
 * pointer positions are turned back into divider values. Each test sets up a divider model, builds
 * a geometry from it and reads that geometry or drags through it; a drag writes its result into
 * the model, not into the geometry. The last tests paint two plain pictures offscreen and read
 * single pixels to see which side shows which picture.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "preview/CompareCanvasGeometry.h"
#include "preview/DecodedPreviewImage.h"

namespace {

constexpr QSizeF kCanvas{400, 300};
// The same 4:3 shape as the canvas, so at zoom 1 the fitted picture covers the canvas exactly and
// fractions of the one are fractions of the other.
constexpr QSizeF kPicture{800, 600};

CompareCanvasGeometry layout(const CompareDividerModel& divider, double zoom = 1, QSizeF pan = {0, 0},
                             double displayScale = 1, QSizeF canvas = kCanvas) {
    return CompareCanvasGeometry::make(canvas, kPicture, kPicture, zoom, pan, divider, displayScale);
}

TEST(CompareCanvasGeometry, DefaultLineRunsDownTheMiddleWithOneHandleAtMidHeight) {
    CompareDividerModel divider;
    const auto g = layout(divider);
    EXPECT_EQ(g.imageRect, QRectF(0, 0, 400, 300));
    EXPECT_EQ(g.dividerLine(), QLineF(200, 0, 200, 300));
    EXPECT_EQ(g.handleCentres(), QList<QPointF>{QPointF(200, 150)});
}

TEST(CompareCanvasGeometry, MovableLineSnapsToDevicePixelsAndStaysOnTheCanvas) {
    CompareDividerModel divider;
    divider.setPosition(100.3 / 400);
    // The line would fall at x = 100.3. At two device pixels per point that is 200.6, rounded to
    // 201 and so 100.5; at one it is 100.
    EXPECT_DOUBLE_EQ(layout(divider, 1, {0, 0}, 2).dividerLine().x1(), 100.5);
    EXPECT_DOUBLE_EQ(layout(divider, 1, {0, 0}, 1).dividerLine().x1(), 100);
    divider.setPosition(0);
    // Panned so that R starts at x = −100: the line stays at the canvas edge.
    const auto g = layout(divider, 1, {-100, 0});
    EXPECT_DOUBLE_EQ(g.imageRect.left(), -100);
    EXPECT_DOUBLE_EQ(g.dividerLine().x1(), 0);
}

TEST(CompareCanvasGeometry, HandlesStayInsideTheInsetAndInTheMiddleOfATinyCanvas) {
    // Handles keep 10 points away from the canvas edges: y = 0 becomes 10 and y = 300 becomes 290.
    EXPECT_EQ(CompareCanvasGeometry::handlePoint({0.5, 0}, kCanvas), QPointF(200, 10));
    EXPECT_EQ(CompareCanvasGeometry::handlePoint({0.5, 1}, kCanvas), QPointF(200, 290));
    EXPECT_EQ(CompareCanvasGeometry::handlePoint({0, 1}, kCanvas), QPointF(10, 290));
    // A width of 16 has no room for 10 points on both sides, so x falls back to the middle, 8.
    EXPECT_EQ(CompareCanvasGeometry::handlePoint({1, 0}, QSizeF(16, 300)), QPointF(8, 10));
    // Without any width the result is the origin, and y loses its inset too.
    EXPECT_EQ(CompareCanvasGeometry::handlePoint({1, 0}, QSizeF(0, 300)), QPointF(0, 0));
}

// The expected target is the handle index; the movable line counts as 0, and no value means that
// nothing is hit.
struct HitCase {
    ComparisonDividerMode mode;
    QPointF point;
    std::optional<int> target;
};

class CompareCanvasHit : public testing::TestWithParam<HitCase> {};

TEST_P(CompareCanvasHit, PicksTheLineOrAHandle) {
    const HitCase c = GetParam();
    CompareDividerModel divider;
    divider.setMode(c.mode);
    // The line stands at x = 200. In the cases below, movable hits at 24 and 24.5 points from it
    // and misses at 25. An angled handle is hit at 22 points and missed at 23, even below the
    // canvas, and at (200, 15), equally far from both handles, index 0 wins.
    const auto g = layout(divider, 1, {0, 0}, 1, QSizeF(400, 30));
    EXPECT_EQ(g.hitTarget(c.point), c.target);
    // The cursor must follow the hit test: a point without a target gives no cursor, so the caller
    // can tell it from a hit.
    const auto cursor = g.cursorAt(c.point);
    if (!c.target)
        EXPECT_EQ(cursor, std::nullopt);
    else if (c.mode == ComparisonDividerMode::movable)
        EXPECT_EQ(cursor, CanvasInteraction::Cursor::splitHorizontal);
    else
        EXPECT_EQ(cursor, CanvasInteraction::Cursor::pointingHand);
}

// A 30-point-high canvas: the handles at (200, 10) and (200, 20) are both in reach.
INSTANTIATE_TEST_SUITE_P(Cases, CompareCanvasHit,
                         testing::Values(HitCase{ComparisonDividerMode::movable, {176, 5}, 0},
                                         HitCase{ComparisonDividerMode::movable, {175, 5}, std::nullopt},
                                         HitCase{ComparisonDividerMode::movable, {224.5, 29}, 0},
                                         HitCase{ComparisonDividerMode::angled, {200, 15}, 0},
                                         HitCase{ComparisonDividerMode::angled, {200, 42}, 1},
                                         HitCase{ComparisonDividerMode::angled, {200, 43}, std::nullopt},
                                         HitCase{ComparisonDividerMode::angled, {300, 15}, std::nullopt}));

TEST(CompareCanvasGeometry, DraggingTheMovableLineSetsTheClampedFraction) {
    CompareDividerModel divider;
    auto g = layout(divider, 1, {50, 0});  // R from 50 to 450
    // (150 - 50) / 400 = 0.25: the fraction counts from the panned picture's left edge, not from
    // the canvas.
    g.dragChanged(divider, 0, QPointF(150, 0));
    EXPECT_DOUBLE_EQ(divider.position(), 0.25);
    // The same geometry serves again although the position has changed, because a drag uses the
    // absolute point and adds up no steps.
    g.dragChanged(divider, 0, QPointF(10, 0));
    EXPECT_EQ(divider.position(), 0);
    g.dragChanged(divider, 0, QPointF(900, 0));
    EXPECT_EQ(divider.position(), 1);
}

TEST(CompareCanvasGeometry, DraggingAHandleMovesItAlongTheEdges) {
    CompareDividerModel divider;
    divider.setMode(ComparisonDividerMode::angled);
    const auto g = layout(divider);
    g.dragChanged(divider, 1, QPointF(399, 150));
    EXPECT_EQ(divider.bottomHandle(), QPointF(1, 0.5));
    EXPECT_EQ(divider.bottomEdge(), ComparisonHandleEdge::right);
    // (100, 30) is (0.25, 0.1) of the canvas. The top is nearer than the left side, so y snaps to
    // 0 and x stays; the 10-point inset plays no part here.
    g.dragChanged(divider, 0, QPointF(100, 30));
    EXPECT_EQ(divider.topHandle(), QPointF(0.25, 0));
}

TEST(CompareCanvasGeometry, ChipsFadeAndInfoHidesNearTheEdges) {
    using G = CompareCanvasGeometry;
    const auto movable = ComparisonDividerMode::movable, angled = ComparisonDividerMode::angled;
    // The limits themselves still hide: 0.15 and 0.85 for the info, 0.05 and 0.95 for the chips.
    // They apply to the movable line; the angled mode shows both at position 0.
    EXPECT_FALSE(G::showsLeadingInfo(movable, 0.15));
    EXPECT_TRUE(G::showsLeadingInfo(movable, 0.16));
    EXPECT_TRUE(G::showsLeadingInfo(angled, 0));
    EXPECT_FALSE(G::showsTrailingInfo(movable, 0.85));
    EXPECT_TRUE(G::showsTrailingInfo(movable, 0.84));
    EXPECT_EQ(G::leadingChipOpacity(movable, 0.05), 0);
    EXPECT_EQ(G::leadingChipOpacity(movable, 0.06), 1);
    EXPECT_EQ(G::leadingChipOpacity(angled, 0), 1);
    EXPECT_EQ(G::trailingChipOpacity(movable, 0.95), 0);
    EXPECT_EQ(G::trailingChipOpacity(movable, 0.94), 1);
}

DecodedPreviewImage solid(QColor color) {
    QImage image(8, 6, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return DecodedPreviewImage{image, QSizeF(8, 6), nullptr};
}

// Red leading, blue trailing, rendered offscreen into a 400 × 300 canvas.
QImage render(const CompareDividerModel& divider) {
    QImage out(400, 300, QImage::Format_ARGB32_Premultiplied);
    // White is neither picture's colour, so a spot that is left unpainted fails the pixel checks.
    out.fill(Qt::white);
    QPainter painter(&out);
    CompareCanvasGeometry::make(QSizeF(400, 300), QSizeF(8, 6), QSizeF(8, 6), 1, {0, 0}, divider, 1)
        .renderComparison(painter, solid(Qt::red), solid(Qt::blue));
    return out;
}

TEST(CompareCanvasGeometry, RendersLeadingLeftOfADownwardLineAndSwapsForAnUpwardOne) {
    CompareDividerModel divider;
    QImage image = render(divider);
    EXPECT_EQ(image.pixelColor(50, 150), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(350, 150), QColor(Qt::blue));

    divider.setMode(ComparisonDividerMode::angled);
    // Which side is leading depends on the direction from handle 0 to handle 1, not on the
    // handles' names, so exchanging their ends exchanges the colours.
    divider.setHandle(0, 0.5, 1);  // the top handle onto the bottom edge
    divider.setHandle(1, 0.5, 0);  // and the bottom handle onto the top edge
    image = render(divider);
    EXPECT_EQ(image.pixelColor(50, 150), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(350, 150), QColor(Qt::red));
}

TEST(CompareCanvasGeometry, ALineWithoutLengthShowsOnlyTrailing) {
    CompareDividerModel divider;
    divider.setMode(ComparisonDividerMode::angled);
    // Both handles land on the same point of the left edge. The line then has no direction and no
    // leading side, so the trailing picture must fill the canvas.
    divider.setHandle(0, 0, 0.5);
    divider.setHandle(1, 0, 0.5);
    const QImage image = render(divider);
    for (const QPoint p : {QPoint(5, 5), QPoint(200, 150), QPoint(395, 295)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::blue));
}

}  // namespace
