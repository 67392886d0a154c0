#include "chromafold/path/walker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "chromafold/path/simplify.h"
#include "fixtures.h"

namespace chromafold::path {
namespace {

using test::bits;

struct WalkCase {
    const char* name;
    std::vector<std::string> rows;
    bool clockwise;
    PixelPath expected;
};

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, RecordsCornersOnly) {
    const WalkCase& c = GetParam();
    EXPECT_EQ(walker::walk_boundary(bits(c.rows), c.clockwise), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Walk,
    ::testing::Values(
        WalkCase{"pixel_clockwise", {"#"}, true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        WalkCase{"pixel_counter_clockwise", {"#"}, false, {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        WalkCase{"bar_straight_runs", {"#####"}, true, {{0, 0}, {5, 0}, {5, 1}, {0, 1}, {0, 0}}},
        WalkCase{"empty", {"...", "..."}, true, {}}, WalkCase{"zero_size", {}, true, {}},
        WalkCase{"starts_at_first_set_pixel",
                 {"...", ".#.", "..."},
                 true,
                 {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}},
        WalkCase{"l_shape_clockwise",
                 {"#.", "##"},
                 true,
                 {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 2}, {0, 0}}},
        WalkCase{"l_shape_counter_clockwise",
                 {"#.", "##"},
                 false,
                 {{0, 0}, {0, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 0}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Signed area by the shoelace formula: positive for clockwise on screen.
long long screen_area(const PixelPath& p) {
    long long a = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        a += static_cast<long long>(p[i].x) * p[i + 1].y - static_cast<long long>(p[i + 1].x) * p[i].y;
    return a;
}

TEST(Walk, OrientationAndClosureOnABlob) {
    const BinaryImage im = bits({"..###..", ".#####.", "#######", ".#####.", "..#.#.."});
    const PixelPath cw = walker::walk_boundary(im, true);
    const PixelPath ccw = walker::walk_boundary(im, false);
    ASSERT_GE(cw.size(), 5u);
    EXPECT_EQ(cw.front(), cw.back());
    EXPECT_EQ(ccw.front(), ccw.back());
    EXPECT_EQ(screen_area(cw), 2 * 22);
    EXPECT_EQ(screen_area(ccw), -2 * 22);
}

TEST(Walk, LongOutlineOfALargeImageIsNotStuck) {
    // A comb whose outline takes well over a million steps: the step bound
    // follows the image, so a genuine walk this long completes.
    const uint64_t w = 1200, h = 1000;
    BinaryImage im(w, h);
    for (uint64_t x = 0; x < w; ++x) im.set(x, 0);
    for (uint64_t x = 0; x < w; x += 2)
        for (uint64_t y = 1; y < h; ++y) im.set(x, y);
    const PixelPath p = walker::walk_boundary(im, true);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), p.back());
    uint64_t steps = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
        steps += static_cast<uint64_t>(std::abs(p[i + 1].x - p[i].x) + std::abs(p[i + 1].y - p[i].y));
    EXPECT_GT(steps, 1'000'000u);
    EXPECT_LE(steps, walker::step_limit(w, h));
}

TEST(Walk, StepLimitNeverBelowOneMillion) {
    EXPECT_EQ(walker::step_limit(1, 1), 1'000'000u);
    EXPECT_EQ(walker::step_limit(1000, 1000), 2u * (1000u * 1001u + 1001u * 1000u));
}

TEST(Walk, CornerTouchingPixelsLeaveBoundaryOutClockwise) {
    // Four boundary edges meet at (1, 1); clockwise, the fixed order turns up
    // there and closes around the first pixel alone.
    EXPECT_EQ(walker::walk_boundary(bits({".#", "#."}), true),
              (PixelPath{{1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}}));
}

TEST(Walk, CornerTouchingPixelsCircleCounterClockwiseAndFail) {
    // Counter-clockwise the walk falls into a loop around the second pixel
    // that never returns to the start: the step bound ends it.
    try {
        walker::walk_boundary(bits({".#", "#."}), false);
        FAIL() << "expected the walk to be stuck";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), walker::kStuckMessage);
    }
}

TEST(Staircase, KeepsOuterCornersOfUnitSteps) {
    // Clockwise walk of a staircase.
    const BinaryImage im = bits({"#..", "##.", "###"});
    const PixelPath walked = walker::walk_boundary(im, true);
    EXPECT_EQ(walked, (PixelPath{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {0, 3}, {0, 0}}));
    EXPECT_EQ(simplify::remove_staircases(walked, true),
              (PixelPath{{0, 0}, {1, 0}, {2, 1}, {3, 2}, {3, 3}, {0, 3}, {0, 0}}));
}

TEST(Staircase, SinglePixelKeepsAllFivePoints) {
    const PixelPath walked = walker::walk_boundary(bits({"#"}), true);
    EXPECT_EQ(simplify::remove_staircases(walked, true), walked);
}

struct AreaCase {
    const char* name;
    PixelPath in, expected;
};

class AreaSimplify : public ::testing::TestWithParam<AreaCase> {};

TEST_P(AreaSimplify, Table) {
    EXPECT_EQ(simplify::simplify_by_area(GetParam().in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AreaSimplify,
    ::testing::Values(AreaCase{"empty", {}, {}}, AreaCase{"one_point_twice", {{3, 4}}, {{3, 4}, {3, 4}}},
                      AreaCase{"two_points_unchanged", {{0, 0}, {7, 1}}, {{0, 0}, {7, 1}}},
                      AreaCase{"square_2x2_keeps_all",
                               {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}},
                               {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
                      AreaCase{
                          "unit_pixel_collapses", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{0, 0}, {0, 0}}},
                      AreaCase{"collinear_dropped", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}},
                      AreaCase{"small_bump_dropped", {{0, 0}, {1, 1}, {3, 0}}, {{0, 0}, {3, 0}}},
                      AreaCase{"large_bump_kept", {{0, 0}, {5, 1}, {10, 0}}, {{0, 0}, {5, 1}, {10, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineToPath, WithoutSimplifyIsTheWalk) {
    const BinaryImage im = bits({"#..", "##.", "###"});
    EXPECT_EQ(simplify::outline_to_path(im, true, false), walker::walk_boundary(im, true));
    const PixelPath s = simplify::outline_to_path(im, true, true);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.front(), s.back());
}

}  // namespace
}  // namespace chromafold::path
