#include <gtest/gtest.h>

#include <vector>

#include "editable/group_pass.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::GroupPass;

namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// A closed square; x0 tags the shape so results can be told apart.
ir::Subpath square_at(double x0, double y0 = 0, double size = 10) {
    return {ir::Segment::move_to({x0, y0}), ir::Segment::line_to({x0 + size, y0}),
            ir::Segment::line_to({x0 + size, y0 + size}), ir::Segment::close()};
}

ir::Shape shape(Paint p, double x0, double y0 = 0, double size = 10) {
    ir::Shape s;
    s.subpaths.push_back(square_at(x0, y0, size));
    s.paint = p;
    return s;
}

const Paint kR = Paint::solid(kRed);
const Paint kB = Paint::solid(kBlue);

std::vector<ir::Shape> grouped(uint8_t overlap_check, std::vector<ir::Shape> shapes) {
    ir::Document d;
    d.shapes = std::move(shapes);
    GroupPass(overlap_check).apply(d);
    return d.shapes;
}

ir::Shape merged(Paint p, std::vector<ir::Subpath> subpaths) {
    ir::Shape s;
    s.paint = p;
    s.subpaths = std::move(subpaths);
    return s;
}

TEST(GroupPass, OverlappingOtherFillKeepsOrder) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in), in);
}

TEST(GroupPass, TouchingEdgesCountAsOverlap) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 10), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in), in);
}

TEST(GroupPass, DisjointOtherFillLetsGroupMoveLater) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 50), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(kB, 50), merged(kR, {square_at(0), square_at(100)})}));
}

TEST(GroupPass, WithoutOverlapCheckEveryFillBecomesOneShape) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100), shape(kB, 200)};
    EXPECT_EQ(grouped(0, in), (std::vector<ir::Shape>{merged(kR, {square_at(0), square_at(100)}),
                                                      merged(kB, {square_at(5), square_at(200)})}));
}

TEST(GroupPass, ClosedGroupIsFollowedByANewOne) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100), shape(kR, 200)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(kR, 0), shape(kB, 5),
                                                      merged(kR, {square_at(100), square_at(200)})}));
}

TEST(GroupPass, UnionBoxAloneDoesNotClose) {
    // Blue lies inside the union of the red boxes but touches neither.
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kR, 100), shape(kB, 50, 0, 5), shape(kR, 200)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(kB, 50, 0, 5),
                                                      merged(kR, {square_at(0), square_at(100), square_at(200)})}));
}

TEST(GroupPass, ShapeWithoutPointsNeverCloses) {
    ir::Shape empty;
    empty.paint = kB;
    empty.subpaths.push_back({ir::Segment::close()});
    const std::vector<ir::Shape> in{shape(kR, 0), empty, shape(kR, 5)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{empty, merged(kR, {square_at(0), square_at(5)})}));
}

TEST(GroupPass, PrimitivesStayAloneButStillClose) {
    ir::Shape circle = shape(kR, 0);
    circle.primitive = ir::Primitive::circle(5, 5, 5);
    ir::Shape blue_circle = shape(kB, 100);
    blue_circle.primitive = ir::Primitive::circle(105, 5, 5);
    // The red circle is never merged; the blue circle overlaps the second
    // red group and closes it, so the last red starts a third group.
    const std::vector<ir::Shape> in{shape(kR, 50), circle, shape(kR, 100), blue_circle, shape(kR, 60)};
    EXPECT_EQ(grouped(1, in),
              (std::vector<ir::Shape>{circle, merged(kR, {square_at(50), square_at(100)}), blue_circle, shape(kR, 60)}));
}

TEST(GroupPass, GradientKeysNeedSameIndexAndFallback) {
    const Paint g1 = Paint::gradient(0, kRed);
    const Paint g2 = Paint::gradient(0, kBlue);
    const Paint g3 = Paint::gradient(1, kRed);
    const std::vector<ir::Shape> in{shape(g1, 0), shape(g2, 20), shape(g3, 40), shape(kR, 60), shape(g1, 80)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(g2, 20), shape(g3, 40), shape(kR, 60),
                                                      merged(g1, {square_at(0), square_at(80)})}));
}

TEST(GroupPass, SolidKeysCompareAlpha) {
    const Paint faint = Paint::solid({255, 0, 0, 10});
    const std::vector<ir::Shape> in{shape(kR, 0), shape(faint, 20)};
    EXPECT_EQ(grouped(0, in), in);
}

TEST(GroupPass, SingleShapeUnchanged) {
    ir::Shape s = shape(kR, 0);
    s.primitive = ir::Primitive::rect(0, 0, 10, 10, 0);
    EXPECT_EQ(grouped(1, {s}), std::vector<ir::Shape>{s});
    EXPECT_EQ(GroupPass(1).info(), (StageInfo{"GroupPass", {1.0}}));
    EXPECT_EQ(GroupPass(0).info(), (StageInfo{"GroupPass", {0.0}}));
}

}  // namespace
