/*
 * Feeds hand-built chains and rings to the pixel, simplify and spline fitters and checks the paths
 * they return. Inputs that are too short or straight must come back as exact polylines, which the
 * parameterised suite compares whole. Longer ones are checked by properties: exact ends, curves
 * that join without a gap, and the place where a chain is spliced. The helpers build segments
 * directly, so no graph is needed, and they leave the labels and directions at their defaults.
 */
#include "mosaic/fit/chain_fitters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ir_print.h"

using namespace shapewell;
using mosaic::BoundarySegment;
using mosaic::LatticePoint;

namespace {

constexpr double kPi = 3.141592653589793;

BoundarySegment chain(std::vector<LatticePoint> points) {
    BoundarySegment s;
    s.kind = BoundarySegment::Kind::Chain;
    s.points = std::move(points);
    // Gives the chain an end node, as a chain in a graph has; ring() leaves end_node at its
    // default.
    s.end_node = 1;
    return s;
}

BoundarySegment ring(std::vector<LatticePoint> points) {
    BoundarySegment s;
    s.kind = BoundarySegment::Kind::Ring;
    s.points = std::move(points);
    return s;
}

// The clockwise ring around a w x h block at (x0, y0), as the graph walks it.
BoundarySegment block_ring(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    // Each loop stops one step short of the corner it heads for and the next loop adds that
    // corner, so no corner appears twice. The final push closes the ring, giving 2 * (w + h) + 1
    // points: block_ring(0, 0, 1, 1) is (0, 0), (1, 0), (1, 1), (0, 1), (0, 0).
    std::vector<LatticePoint> p;
    for (uint32_t x = x0; x < x0 + w; ++x) p.push_back({x, y0});
    for (uint32_t y = y0; y < y0 + h; ++y) p.push_back({x0 + w, y});
    for (uint32_t x = x0 + w; x > x0; --x) p.push_back({x, y0 + h});
    for (uint32_t y = y0 + h; y > y0; --y) p.push_back({x0, y});
    p.push_back({x0, y0});
    return ring(std::move(p));
}

std::vector<Point> as_points(const std::vector<LatticePoint>& l) {
    std::vector<Point> out;
    for (const LatticePoint& p : l) out.push_back({double(p.x), double(p.y)});
    return out;
}

// The last argument is the 45 degree turn that the splice test below relies on. Passing 0
// iterations turns subdivision off, which fit_chain accepts and fit_ring rejects.
std::unique_ptr<ChainFitter> spline_fitter(uint64_t iterations = 10) {
    return std::make_unique<mosaic::fit::SplineFitter>(kPi / 3, 4.0, iterations, kPi / 4);
}

struct FitterCase {
    const char* name;
    int mode;  // 0 pixel, 1 simplify, 2 spline
    BoundarySegment segment;
    std::vector<Point> expected;  // the polyline expected
};

std::unique_ptr<ChainFitter> fitter_for(int mode) {
    if (mode == 0) return std::make_unique<mosaic::fit::PixelFitter>();
    if (mode == 1) return std::make_unique<mosaic::fit::SimplifyFitter>();
    return spline_fitter();
}

class PolylineFits : public ::testing::TestWithParam<FitterCase> {};

TEST_P(PolylineFits, ReturnExpectedPolyline) {
    const FitterCase& c = GetParam();
    const auto fitter = fitter_for(c.mode);
    const FittedPath p = c.segment.kind == BoundarySegment::Kind::Ring ? fitter->fit_ring(c.segment)
                                                                       : fitter->fit_chain(c.segment);
    // Compares the whole path, so a result made of curves fails even if it runs through the same
    // points.
    EXPECT_EQ(p, FittedPath::polyline(c.expected));
}

const std::vector<LatticePoint> kTwo{{3, 1}, {3, 2}};
const std::vector<LatticePoint> kStraight{{0, 0}, {1, 0}, {2, 0}};
const std::vector<LatticePoint> kStairs{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}};
// Goes one step out and back: closed, but with no area and only two distinct points.
const std::vector<LatticePoint> kShortRing{{0, 0}, {1, 0}, {0, 0}};

// The same input can differ by fitter: kStraight shrinks to its two ends under simplify and
// spline, while the pixel fitter keeps each point of the staircase. Rings too small for a spline
// come back with all their lattice points, the repeated start included.
INSTANTIATE_TEST_SUITE_P(
    Cases, PolylineFits,
    ::testing::Values(FitterCase{"PixelTwoPoints", 0, chain(kTwo), as_points(kTwo)},
                      FitterCase{"SimplifyTwoPoints", 1, chain(kTwo), as_points(kTwo)},
                      FitterCase{"SplineTwoPoints", 2, chain(kTwo), as_points(kTwo)},
                      FitterCase{"PixelKeepsEveryPoint", 0, chain(kStairs), as_points(kStairs)},
                      FitterCase{"PixelRingUnchanged", 0, block_ring(0, 0, 1, 1),
                                 as_points(block_ring(0, 0, 1, 1).points)},
                      FitterCase{"SimplifyStraightRunToEnds", 1, chain(kStraight), {{0, 0}, {2, 0}}},
                      FitterCase{"SplineStraightThreeToEnds", 2, chain(kStraight), {{0, 0}, {2, 0}}},
                      FitterCase{"SplineShortRingUnchanged", 2, ring(kShortRing), as_points(kShortRing)},
                      // A one-pixel region smooths down to too few points for a spline.
                      FitterCase{"SplineOnePixelRingUnchanged", 2, block_ring(4, 2, 1, 1),
                                 as_points(block_ring(4, 2, 1, 1).points)}),
    [](const ::testing::TestParamInfo<FitterCase>& info) { return std::string(info.param.name); });

TEST(SimplifyFitter, KeepsEndsOfChainsAndClosesRings) {
    mosaic::fit::SimplifyFitter f;
    const FittedPath c = f.fit_chain(chain(kStairs));
    ASSERT_TRUE(c.is_polyline());
    ASSERT_GE(c.points.size(), 2u);
    // Only an upper bound on the count: the test requires that the staircase loses points, not
    // which inner ones survive.
    EXPECT_LT(c.points.size(), kStairs.size());
    EXPECT_EQ(c.points.front(), (Point{0, 0}));
    EXPECT_EQ(c.points.back(), (Point{3, 3}));

    // The 5 x 3 block has 2 * (5 + 3) + 1 = 17 points, of which just the corners and the closing
    // point may remain.
    const FittedPath r = f.fit_ring(block_ring(1, 1, 5, 3));
    ASSERT_TRUE(r.is_polyline());
    EXPECT_EQ(r.points.front(), (Point{1, 1}));
    EXPECT_EQ(r.points.back(), (Point{1, 1}));
    EXPECT_EQ(r.points.size(), 5u);  // the four corners, closed
}

// A staircase bending one way and then the other, between two nodes.
std::vector<LatticePoint> s_bend() {
    // Runs right to (12, 0), down to (12, 6), right to (24, 6), down to (24, 12) and back left to
    // (12, 12). The turn at (12, 6) is the one that goes the other way.
    std::vector<LatticePoint> p;
    for (uint32_t x = 0; x <= 12; ++x) p.push_back({x, 0});
    for (uint32_t y = 1; y <= 6; ++y) p.push_back({12, y});
    for (uint32_t x = 13; x <= 24; ++x) p.push_back({x, 6});
    for (uint32_t y = 7; y <= 12; ++y) p.push_back({24, y});
    // x is unsigned, but counting down is fine because the loop ends at 11, well before it could
    // wrap.
    for (uint32_t x = 23; x >= 12; --x) p.push_back({x, 12});
    return p;
}

TEST(SplineFitter, ChainCurvesAreContinuousAndPinnedToTheNodes) {
    const auto f = spline_fitter();
    const std::vector<LatticePoint> pts = s_bend();
    const FittedPath path = f->fit_chain(chain(pts));
    ASSERT_TRUE(path.is_curves());
    ASSERT_GE(path.curves.size(), 2u);
    // The ends are compared exactly, since segments that share a node must meet there without a
    // gap.
    EXPECT_EQ(path.curves.front().p0, (Point{0, 0}));
    EXPECT_EQ(path.curves.back().p3, (Point{12, 12}));
    for (size_t i = 1; i < path.curves.size(); ++i) EXPECT_EQ(path.curves[i].p0, path.curves[i - 1].p3) << i;
}

// Flat to (10, 0), a regular staircase down to (20, 5), flat to (30, 5).
std::vector<LatticePoint> bend_and_back() {
    std::vector<LatticePoint> p;
    for (uint32_t x = 0; x <= 10; ++x) p.push_back({x, 0});
    uint32_t x = 10, y = 0;
    // Each step goes one down and two right: the first adds (10, 1), (11, 1), (12, 1), the third
    // starts with (14, 3), and after five steps x = 20 and y = 5.
    for (int step = 0; step < 5; ++step) {
        p.push_back({x, ++y});
        for (int k = 0; k < 2; ++k) p.push_back({++x, y});
    }
    while (x < 30) p.push_back({++x, y});
    return p;
}

// Without subdivision the splice points fall on the simplified outline's own
// corners: area simplification keeps (10, 0), (14, 3) and (20, 5) here. The
// bend turns one way at (10, 0) (the first turn only sets the side) and the
// other way at (14, 3): that is the one splice, so two pieces meet there.
// (20, 5) turns the same way again by 18 degrees, short of the 45 degree
// threshold, and is no splice.
TEST(SplineFitter, ChainIsSplicedWhereItsBendChangesSide) {
    const auto f = spline_fitter(0);
    const FittedPath path = f->fit_chain(chain(bend_and_back()));
    ASSERT_TRUE(path.is_curves());
    // The count is asserted before indexing; a missed splice would give fewer pieces and an extra
    // one more.
    ASSERT_EQ(path.curves.size(), 2u) << "one curve a piece";
    EXPECT_EQ(path.curves[0].p0, (Point{0, 0}));
    EXPECT_EQ(path.curves[0].p3, (Point{14, 3}));
    EXPECT_EQ(path.curves[1].p0, (Point{14, 3}));
    EXPECT_EQ(path.curves[1].p3, (Point{30, 5}));
}

TEST(SplineFitter, ChainWithoutSubdivisionStillFits) {
    const auto f = spline_fitter(0);
    const FittedPath path = f->fit_chain(chain(s_bend()));
    ASSERT_TRUE(path.is_curves());
    EXPECT_EQ(path.curves.front().p0, (Point{0, 0}));
    EXPECT_EQ(path.curves.back().p3, (Point{12, 12}));
}

TEST(SplineFitter, RingGivesClosedCurves) {
    const auto f = spline_fitter();
    const FittedPath path = f->fit_ring(block_ring(2, 3, 9, 6));
    ASSERT_TRUE(path.is_curves());
    ASSERT_FALSE(path.curves.empty());
    // Closure is checked between the last and first curve, without fixing where the ring starts:
    // unlike a chain, it has no node to be pinned to.
    EXPECT_EQ(path.curves.front().p0, path.curves.back().p3);
    for (size_t i = 1; i < path.curves.size(); ++i) EXPECT_EQ(path.curves[i].p0, path.curves[i - 1].p3) << i;
}

TEST(SplineFitter, RingWithoutIterationsIsAFault) {
    const auto f = spline_fitter(0);
    try {
        f->fit_ring(block_ring(0, 0, 4, 4));
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "no fault";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "assertion failed: max_iterations > 0");
    }
}

// The parameters are listed in constructor order, and the integer iteration count is reported as a
// double, 10.0.
TEST(ChainFitters, InfoNamesKindAndParameters) {
    EXPECT_EQ(mosaic::fit::PixelFitter().info(), (StageInfo{"PixelFitter", {}}));
    EXPECT_EQ(mosaic::fit::SimplifyFitter().info(), (StageInfo{"SimplifyFitter", {}}));
    EXPECT_EQ(mosaic::fit::SplineFitter(1.0, 4.0, 10, 0.5).info(),
              (StageInfo{"SplineFitter", {1.0, 4.0, 10.0, 0.5}}));
}

}  // namespace
