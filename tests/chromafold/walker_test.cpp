#include "chromafold/path/walker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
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

// The walk one step at a time, every pixel read at every corner.
PixelPath walk_plainly(const BinaryImage& im, bool clockwise) {
    PixelPath out;
    uint64_t first = 0;
    while (first < im.bit_count() && !im.get_index(first)) ++first;
    if (first >= im.bit_count()) return out;
    const int64_t sx = static_cast<int64_t>(first % im.width()),
                  sy = static_cast<int64_t>(first / im.width());
    // 0 up, 1 right, 2 down, 3 left
    const int order_cw[4] = {0, 1, 2, 3}, order_ccw[4] = {3, 2, 1, 0};
    const int* order = clockwise ? order_cw : order_ccw;
    const uint64_t limit = walker::step_limit(im.width(), im.height());
    int64_t x = sx, y = sy;
    int previous = -1;
    uint64_t steps = 0;
    for (;;) {
        const bool ul = im.get(x - 1, y - 1), ur = im.get(x, y - 1), dl = im.get(x - 1, y), dr = im.get(x, y);
        const bool allowed[4] = {ul != ur, ur != dr, dl != dr, ul != dl};
        int chosen = -1;
        for (int i = 0; i < 4; ++i) {
            if (previous >= 0 && order[i] == (previous + 2) % 4) continue;
            if (allowed[order[i]]) {
                chosen = order[i];
                break;
            }
        }
        if (chosen < 0) throw std::runtime_error(walker::kNoWayMessage);
        if (chosen != previous) {
            if (steps > limit) throw std::runtime_error(walker::kStuckMessage);
            out.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            if (steps > 0 && x == sx && y == sy) return out;
        }
        x += chosen == 1 ? 1 : chosen == 3 ? -1 : 0;
        y += chosen == 2 ? 1 : chosen == 0 ? -1 : 0;
        ++steps;
        previous = chosen;
    }
}

std::string walk_text(const BinaryImage& im, bool clockwise, PixelPath (*walk)(const BinaryImage&, bool)) {
    try {
        std::string t;
        for (const LatticePoint& p : walk(im, clockwise))
            t += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        return t;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Random runs of set and clear pixels along rows, or along columns when
// `columns`, walked both ways by the walk and by the plain one-step walk.
void expect_walks_match(uint32_t seed, uint64_t max_w, uint64_t max_h, uint64_t max_run, bool columns) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 1500; ++round) {
        const uint64_t w = 1 + rng() % max_w, h = 1 + rng() % max_h;
        const unsigned density = 40 + rng() % 60;
        BinaryImage im(w, h);
        const uint64_t lines = columns ? w : h, length = columns ? h : w;
        for (uint64_t line = 0; line < lines; ++line) {
            uint64_t at = 0;
            while (at < length) {
                const uint64_t run = 1 + rng() % max_run;
                const bool set = rng() % 100 < density;
                for (uint64_t k = 0; k < run && at < length; ++k, ++at) {
                    if (columns)
                        im.set(line, at, set);
                    else
                        im.set(at, line, set);
                }
            }
        }
        const bool clockwise = round % 3 != 0;
        ASSERT_EQ(walk_text(im, clockwise, walker::walk_boundary), walk_text(im, clockwise, walk_plainly))
            << "round " << round;
    }
}

TEST(Walk, MatchesTheWalkOneStepAtATime) {
    // Widths around the 32-bit word, long rows and a few scattered pixels.
    expect_walks_match(41, 80, 8, 40, false);
}

TEST(Walk, MatchesTheWalkOneStepAtATimeOnTallShapes) {
    // Columns of pixels, so that the walk goes straight up and down for
    // long stretches, through saddles and past the top and bottom rows.
    expect_walks_match(43, 12, 70, 30, true);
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

// The staircase rule point by point, as written down.
PixelPath staircases_plainly(const PixelPath& p, bool clockwise) {
    const auto manhattan = [](LatticePoint a, LatticePoint b) {
        return std::llabs(int64_t{a.x} - b.x) + std::llabs(int64_t{a.y} - b.y);
    };
    PixelPath out;
    for (size_t i = 0; i < p.size(); ++i) {
        if (i == 0 || i + 1 == p.size() ||
            (manhattan(p[i], p[i - 1]) != 1 && manhattan(p[i + 1], p[i]) != 1)) {
            out.push_back(p[i]);
            continue;
        }
        const int64_t cross = (int64_t{p[i].x} - p[i - 1].x) * (int64_t{p[i + 1].y} - p[i - 1].y) -
                              (int64_t{p[i].y} - p[i - 1].y) * (int64_t{p[i + 1].x} - p[i - 1].x);
        if (cross != 0 && (cross > 0) == clockwise) out.push_back(p[i]);
    }
    return out;
}

TEST(Staircase, MatchesTheRuleOnRandomSteps) {
    std::mt19937 rng(19);
    PixelPath out{{9, 9}};  // reused, as outline conversion reuses its buffer
    for (int round = 0; round < 5000; ++round) {
        PixelPath p;
        LatticePoint at{static_cast<int32_t>(rng() % 100) - 50, static_cast<int32_t>(rng() % 100) - 50};
        for (size_t i = 0, n = rng() % 40; i < n; ++i) {
            p.push_back(at);
            // Mostly unit steps, some longer or diagonal, some repeated points.
            const int kind = static_cast<int>(rng() % 6);
            const int32_t dx = kind == 5 ? 0 : static_cast<int32_t>(rng() % 3) - 1;
            const int32_t dy = kind < 3 ? 0 : static_cast<int32_t>(rng() % 3) - 1;
            at = {at.x + dx * (kind == 4 ? 3 : 1), at.y + dy};
        }
        const bool clockwise = rng() % 2 == 0;
        simplify::remove_staircases(p, clockwise, out);
        ASSERT_EQ(out, staircases_plainly(p, clockwise)) << "round " << round;
    }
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

// The simplification decides most points from the exact cross product
// instead of Heron's formula; its choices must be Heron's own, also for
// points whose penalty lies right at 1 and for coordinates too large to
// screen. The reference is the formula itself, largest penalty first.
PixelPath heron_reference(const PixelPath& p) {
    const auto dist = [](LatticePoint a, LatticePoint b) {
        const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
        const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
        return std::sqrt(dx * dx + dy * dy);
    };
    const size_t n = p.size();
    if (n < 3) return simplify::simplify_by_area(p);
    PixelPath out{p[0]};
    size_t anchor = 0;
    for (size_t j = 2; j < n; ++j) {
        const double base = dist(p[j], p[anchor]);
        double penalty = 0.0;
        for (size_t k = anchor + 1; k < j; ++k) {
            const double b = dist(p[k], p[anchor]), c = dist(p[j], p[k]);
            const double s = ((b + c) + base) / 2.0;
            const double area = std::sqrt(s * (s - b) * (s - c) * (s - base));
            const double pk = area * area / base;
            if (pk > penalty) penalty = pk;
        }
        if (penalty >= 1.0) {
            out.push_back(p[j - 1]);
            anchor = j - 1;
        }
        if (j == n - 1) out.push_back(p[n - 1]);
    }
    return out;
}

TEST(AreaSimplify, ScreeningDecidesAsHeronsFormula) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        // Long runs along a direction with small sideways steps put many
        // penalties near 1: a point off a line of length L by h has
        // penalty h^2 L / 4, so h = 2 / sqrt(L) sits on it.
        const int32_t offset = round % 5 == 0 ? (1 << 26) : (round % 5 == 1 ? -(1 << 24) : 0);
        const int32_t dx = 1 + static_cast<int32_t>(rng() % 7), dy = static_cast<int32_t>(rng() % 3);
        PixelPath p;
        int32_t x = offset, y = offset;
        const size_t n = 3 + rng() % 60;
        for (size_t i = 0; i < n; ++i) {
            p.push_back({x, y});
            x += dx;
            y += dy + (rng() % 4 == 0 ? static_cast<int32_t>(rng() % 3) - 1 : 0);
            if (rng() % 25 == 0) std::swap(x, y);
        }
        if (round % 3 == 0) p.push_back(p.front());  // closed
        EXPECT_EQ(simplify::simplify_by_area(p), heron_reference(p)) << round;
    }
    // Exactly on the threshold: (2,1) off the line (0,0)-(4,0) has penalty
    // 1 * 4 / 4 = 1 by the product, and Heron's formula decides.
    const PixelPath on{{0, 0}, {2, 1}, {4, 0}, {6, 0}};
    EXPECT_EQ(simplify::simplify_by_area(on), heron_reference(on));
}

}  // namespace
}  // namespace chromafold::path
