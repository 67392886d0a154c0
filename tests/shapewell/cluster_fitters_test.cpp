/*
 * Exercises the pixel, simplify and spline outline modes of the cluster fitters, through
 * cluster_to_path and through the fitter classes. A table of tiny masks pins down exact point
 * lists for the two polyline modes, while spline output is checked by its properties: closed
 * chains, winding and bounds. A randomised test then reuses one spline fitter over many regions
 * and compares it with a separate cluster_to_path call for each, so that a result kept for one
 * mask cannot pass unnoticed as the answer for another.
 */
#include "fitter/cluster_fitters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace shapewell;
using shapewell::fitter::OutlineMode;

namespace {

// Mask from rows of '#' (set) and '.' (clear).
Region mask_region(std::vector<std::string> rows, int32_t ox = 0, int32_t oy = 0) {
    Region r;
    // The first row's length sets the width, so no later row may be longer; the empty check keeps
    // rows[0] from being read when there are no rows.
    r.mask = chromafold::BinaryImage(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') r.mask.set(x, y);
    r.origin_x = ox;
    r.origin_y = oy;
    return r;
}

// Two of the settings are converted from degrees to radians: 60 to about 1.047 and 45 to about
// 0.785.
const shapewell::fitter::SplineSettings kSpline{60.0 * 3.14159265358979 / 180.0, 4.0, 10,
                                                45.0 * 3.14159265358979 / 180.0};

// Twice the signed area on screen axes (y down): positive for clockwise.
double signed_area2(const std::vector<Point>& p) {
    double a = 0.0;
    // Nothing joins the last point to the first here: the list must repeat its first point at the
    // end, or the closing edge is left out. Writing i + 1 < size keeps the unsigned bound from
    // wrapping on an empty list.
    for (size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return a;
}

// Takes each curve's start and the last curve's end, so a closed chain yields its first point
// again at the end, as signed_area2 needs. No curves give an empty list.
std::vector<Point> curve_ends(const FittedPath& f) {
    std::vector<Point> p;
    for (const CubicCurve& c : f.curves) p.push_back(c.p0);
    if (!f.curves.empty()) p.push_back(f.curves.back().p3);
    return p;
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct PolyCase {
    const char* name;
    Region region;
    OutlineMode mode;
    std::vector<std::vector<Point>> expected;
};

class PolylineFitting : public ::testing::TestWithParam<PolyCase> {};

TEST_P(PolylineFitting, GivesTheExpectedOutlines) {
    const PolyCase& c = GetParam();
    const std::vector<FittedPath> out = shapewell::fitter::cluster_to_path(c.region, c.mode);
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(out[i].is_polyline());
        EXPECT_EQ(out[i].points, c.expected[i]) << "path " << i;
    }
}

// Points lie on pixel edges, not centres: the two-pixel row at (-4, -2) spans x -4 to -2 and y -2
// to -1. Simplify mode reduces a single pixel to its top-left corner given twice, which is still a
// closed path. Pixels that touch only at a corner form separate pieces.
INSTANTIATE_TEST_SUITE_P(
    Table, PolylineFitting,
    ::testing::Values(
        PolyCase{"EmptyMask", mask_region({"...", "..."}), OutlineMode::Pixel, {}},
        PolyCase{"OnePixelPixelMode",
                 mask_region({"#"}, 5, 7),
                 OutlineMode::Pixel,
                 {{{5, 7}, {6, 7}, {6, 8}, {5, 8}, {5, 7}}}},
        PolyCase{"OnePixelSimplifyMode", mask_region({"#"}, 5, 7), OutlineMode::Simplify, {{{5, 7}, {5, 7}}}},
        PolyCase{"MaskOffsetWithinRegion",
                 mask_region({"...", ".#."}, 1, 1),
                 OutlineMode::Pixel,
                 {{{2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}}}},
        PolyCase{"NegativeOrigin",
                 mask_region({"##"}, -4, -2),
                 OutlineMode::Pixel,
                 {{{-4, -2}, {-2, -2}, {-2, -1}, {-4, -1}, {-4, -2}}}},
        PolyCase{"RingOuterClockwiseThenHoleCounterClockwise",
                 mask_region({"###", "#.#", "###"}),
                 OutlineMode::Pixel,
                 {{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}}},
        PolyCase{"TwoBlobsInClusteringOrder",
                 mask_region({"#..", "..#"}),
                 OutlineMode::Pixel,
                 {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{2, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}}}},
        PolyCase{"DiagonalPixelsAreSeparatePieces",
                 mask_region({"#.", ".#"}),
                 OutlineMode::Simplify,
                 {{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClusterFitters, SimplifyModeRemovesStaircases) {
    const Region r = mask_region({"#....", "##...", "###..", "####.", "#####"});
    const std::vector<FittedPath> pixel = shapewell::fitter::cluster_to_path(r, OutlineMode::Pixel);
    const std::vector<FittedPath> simple = shapewell::fitter::cluster_to_path(r, OutlineMode::Simplify);
    ASSERT_EQ(pixel.size(), 1u);
    ASSERT_EQ(simple.size(), 1u);
    EXPECT_LT(simple[0].points.size(), pixel[0].points.size());
    EXPECT_EQ(simple[0].points.front(), simple[0].points.back());
    EXPECT_GT(signed_area2(simple[0].points), 0.0);
}

TEST(ClusterFitters, SplineModeDropsOnePixelPieces) {
    EXPECT_TRUE(
        shapewell::fitter::cluster_to_path(mask_region({"#"}, 5, 7), OutlineMode::Spline, kSpline).empty());
}

TEST(ClusterFitters, SplineModeGivesClosedCurvesForRingAndHole) {
    std::vector<std::string> rows(12, std::string(12, '#'));
    for (size_t y = 4; y < 8; ++y) rows[y].replace(4, 4, "....");
    const std::vector<FittedPath> out =
        shapewell::fitter::cluster_to_path(mask_region(rows, 10, 20), OutlineMode::Spline, kSpline);
    ASSERT_EQ(out.size(), 2u);
    for (const FittedPath& f : out) {
        ASSERT_TRUE(f.is_curves());
        ASSERT_FALSE(f.curves.empty());
        EXPECT_EQ(f.curves.front().p0, f.curves.back().p3);
        for (size_t i = 1; i < f.curves.size(); ++i) EXPECT_EQ(f.curves[i].p0, f.curves[i - 1].p3);
    }
    const std::vector<Point> outer = curve_ends(out[0]), hole = curve_ends(out[1]);
    EXPECT_GT(signed_area2(outer), 0.0);
    EXPECT_LT(signed_area2(hole), 0.0);
    // Both in image coordinates, the hole inside the outer boundary.
    for (const Point& p : outer) {
        // The nominal edges are 10 and 22, the origin plus 12 columns; one pixel of slack allows
        // for smooth curves that do not keep to the pixel edges.
        EXPECT_GE(p.x, 10.0 - 1.0);
        EXPECT_LE(p.x, 22.0 + 1.0);
        EXPECT_GE(p.y, 20.0 - 1.0);
        EXPECT_LE(p.y, 32.0 + 1.0);
    }
    for (const Point& p : hole) {
        EXPECT_GE(p.x, 14.0 - 1.0);
        EXPECT_LE(p.x, 18.0 + 1.0);
        EXPECT_GE(p.y, 24.0 - 1.0);
        EXPECT_LE(p.y, 28.0 + 1.0);
    }
}

TEST(ClusterFitters, SplineModeWithoutIterationsIsAFault) {
    shapewell::fitter::SplineSettings s = kSpline;
    s.max_iterations = 0;
    // Constructed outside the try block: the setting must be rejected by fit, not by the
    // constructor.
    shapewell::fitter::ClusterSplineFitter f(s);
    try {
        f.fit(mask_region({"##", "##"}));
        FAIL() << "no fault";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "assertion failed: max_iterations > 0");
    }
}

// The spline fitter fits each distinct mask once and places the outlines
// at every region with that mask: every region must still get exactly what
// fitting its own mask gives. Masks repeat at other origins, with one pixel
// changed, and with the same words at another width.
TEST(ClusterFitters, SplineFitterGivesEachRegionItsOwnFit) {
    std::mt19937 rng(20261214);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<chromafold::BinaryImage> masks;
    for (int m = 0; m < 16; ++m) {
        const int w = uniform(1, 24), h = uniform(1, 24);
        chromafold::BinaryImage mask(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
        // Filled blocks with cleared blocks inside them: pieces and holes.
        for (int b = uniform(1, 4); b > 0; --b) {
            const int x0 = uniform(0, w - 1), y0 = uniform(0, h - 1);
            const int x1 = uniform(x0, w - 1), y1 = uniform(y0, h - 1);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) mask.set(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
            // Clears one pixel strictly inside the block, which takes a block of at least 3 x 3.
            if (x1 - x0 >= 2 && y1 - y0 >= 2 && uniform(0, 1) == 1)
                mask.set(static_cast<uint64_t>(uniform(x0 + 1, x1 - 1)),
                         static_cast<uint64_t>(uniform(y0 + 1, y1 - 1)), false);
        }
        masks.push_back(mask);
        // The same words read at another width.
        if (w * h % 2 == 0 && w > 1) {
            // An even w * h lets the same bits fill two rows: 6 x 5 becomes 15 x 2, both 30 bits.
            // A lookup that compared only the words would take the two for one mask.
            chromafold::BinaryImage other(static_cast<uint64_t>(w * h / 2), 2);
            other.words() = mask.words();
            masks.push_back(other);
        }
    }
    // One fitter serves all 400 regions. They are drawn from at most 32 masks, so the draws must
    // repeat, which is what brings reuse into play.
    shapewell::fitter::ClusterSplineFitter fitter(kSpline);
    for (int i = 0; i < 400; ++i) {
        Region r;
        r.mask = masks[static_cast<size_t>(uniform(0, static_cast<int>(masks.size()) - 1))];
        // Roughly one region in four gets a pixel flipped, making a near copy that must not be
        // given the original's outlines.
        if (uniform(0, 3) == 0) {
            const uint64_t n = static_cast<uint64_t>(uniform(0, static_cast<int>(r.mask.bit_count()) - 1));
            r.mask.set_index(n, !r.mask.get_index(n));
        }
        r.origin_x = uniform(-40, 4000);
        // Eight regions, at i = 0, 50 and so on up to 350, start within 8 of the int32_t maximum,
        // so adding an offset inside the mask can pass that limit.
        r.origin_y = i % 50 == 0 ? std::numeric_limits<int32_t>::max() - uniform(0, 8) : uniform(-40, 4000);
        EXPECT_EQ(fitter.fit(r), shapewell::fitter::cluster_to_path(r, OutlineMode::Spline, kSpline))
            << "region " << i;
    }
}

TEST(ClusterFitters, KindsAndParameters) {
    EXPECT_EQ(shapewell::fitter::ClusterPixelFitter().info(), (StageInfo{"ClusterPixelFitter", {}}));
    EXPECT_EQ(shapewell::fitter::ClusterSimplifyFitter().info(), (StageInfo{"ClusterSimplifyFitter", {}}));
    EXPECT_EQ(shapewell::fitter::ClusterSplineFitter({1.0, 4.0, 10, 0.5}).info(),
              (StageInfo{"ClusterSplineFitter", {1.0, 4.0, 10.0, 0.5}}));
}

}  // namespace
