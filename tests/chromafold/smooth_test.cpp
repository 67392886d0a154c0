#include "chromafold/path/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "chromafold/path/geometry.h"
#include "chromafold/path/spline.h"

namespace chromafold::path {
namespace {

TEST(Geometry, AnglesAndTurns) {
    EXPECT_DOUBLE_EQ(vector_angle({1, 0}), 0.0);
    EXPECT_DOUBLE_EQ(vector_angle({0, 1}), kPi / 2);
    EXPECT_DOUBLE_EQ(vector_angle({0, -1}), -kPi / 2);
    EXPECT_DOUBLE_EQ(vector_angle({-1, 0}), kPi);
    EXPECT_TRUE(std::isnan(vector_angle({0, 0})));
    EXPECT_DOUBLE_EQ(turn(0.0, kPi / 2), kPi / 2);
    EXPECT_DOUBLE_EQ(turn(kPi / 2, 0.0), -kPi / 2);
    EXPECT_DOUBLE_EQ(turn(3.0, -3.0), -6.0 + kTwoPi);  // wraps through pi
    EXPECT_DOUBLE_EQ(turn(0.0, kPi), kPi);             // a full reversal is +pi
}

// Small whole-numbered and axis-parallel vectors take known angles instead
// of calling acos; each must be the very double the formula gives.
TEST(Geometry, VectorAngleIsTheFormulaBitForBit) {
    const auto formula = [](Point v) {
        volatile double x = v.x, y = v.y;  // keeps the compiler from folding acos
        const double a = std::acos(x / std::sqrt(x * x + y * y));
        return y < 0.0 ? -a : a;
    };
    const double big = 1e120, tiny = 1e-140;
    const Point cases[] = {{1, 0},     {-1, 0},     {0, 1},       {0, -1},      {-0.0, 3}, {-0.0, -3},
                           {3, -0.0},  {-3, -0.0},  {24, 24},     {-24, -24},   {24, -7},  {25, 1},
                           {1, 25},    {-25, 0},    {0, 25},      {2.5, 1},     {7, 0.5},  {-0.0, 0.5},
                           {big, 0},   {-big, 0},   {0, big},     {-0.0, -big}, {tiny, 0}, {0, -tiny},
                           {1e200, 0}, {0, 1e-200}, {-1e-200, 0}, {3, 4},       {-12, 5},  {-0.0, -0.0}};
    for (const Point& v : cases) {
        const double want = formula(v), got = vector_angle(v);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << v.x << "," << v.y;
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << v.x << "," << v.y;
    }
    for (int y = -30; y <= 30; ++y)
        for (int x = -30; x <= 30; ++x) {
            const Point v{static_cast<double>(x), static_cast<double>(y)};
            if (x == 0 && y == 0) continue;
            EXPECT_EQ(std::bit_cast<uint64_t>(vector_angle(v)), std::bit_cast<uint64_t>(formula(v)))
                << x << "," << y;
        }
}

TEST(Corners, SquareHasFourCornersAndStraightPointsNone) {
    const PointPath sq{{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    EXPECT_EQ(smooth::corner_flags(sq, 1.0), (smooth::CornerFlags{1, 0, 1, 1, 1}));
}

PointPath closed_polygon(std::initializer_list<Point> pts) {
    PointPath p(pts);
    p.push_back(p.front());
    return p;
}

TEST(Subdivide, NeverInsertsBetweenTwoCorners) {
    const PointPath sq = closed_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const auto r = smooth::subdivide(sq, {true, true, true, true}, true, 1.0);
    EXPECT_EQ(r.points, sq);
    EXPECT_TRUE(r.can_stop);
}

TEST(Subdivide, NeverNextToASegmentTwiceAsLong) {
    // Segment 1-2 is 2 long; its neighbour 0-1 is 4 long (ratio 2): skipped.
    const PointPath open{{0, 0}, {4, 0}, {6, 0}, {8, 0}};
    const auto r = smooth::subdivide(open, {false, false, false, false}, false, 0.5);
    for (const Point& p : r.points) EXPECT_FALSE(p.x > 4 && p.x < 6) << p.x;
}

TEST(Subdivide, InsertsOffsetMidpointsOnAnOpenPath) {
    // Every segment is longer than 0.9 and only the ends act as corners, so
    // each gets a midpoint pushed an eighth of its offset away from the
    // midpoint of the outer neighbours.
    const PointPath open{{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    const auto r = smooth::subdivide(open, {false, false, false, false}, false, 0.9);
    ASSERT_EQ(r.points.size(), 7u);
    EXPECT_EQ(r.points[1], (Point{0.4375, 0.5}));  // mid (0.5, 0.5), outer (1, 0.5)
    EXPECT_EQ(r.points[3], (Point{1.5, 1.125}));   // mid (1.5, 1), outer (1.5, 0)
    EXPECT_EQ(r.points[5], (Point{2.5625, 0.5}));
    EXPECT_EQ(r.corners, smooth::CornerFlags(7, 0));
    // Every new point is within 0.9 of both its neighbours.
    EXPECT_TRUE(r.can_stop);
    EXPECT_FALSE(smooth::subdivide(open, {false, false, false, false}, false, 0.6).can_stop);
}

TEST(Subdivide, EmptyOpenAndBadClosedInputs) {
    const auto r = smooth::subdivide(PointPath{}, {}, false, 1.0);
    EXPECT_TRUE(r.points.empty());
    EXPECT_TRUE(r.can_stop);
    EXPECT_THROW(smooth::subdivide(PointPath{{1, 1}}, {}, true, 1.0), std::logic_error);
}

TEST(SmoothPath, ZeroIterationsIsAFault) {
    const std::vector<LatticePoint> p{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    try {
        smooth::smooth_path(p, 1.0, 1.0, 0);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), smooth::kMaxIterationsMessage);
    }
    EXPECT_THROW(smooth::smooth_path(std::vector<LatticePoint>{{0, 0}}, 1.0, 1.0, 3), std::logic_error);
}

TEST(SmoothPath, ClosedResultAndCornersKept) {
    // A square with sharp corners (threshold below 90 degrees) stays a square.
    const std::vector<LatticePoint> sq{{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}};
    const PointPath r = smooth::smooth_path(sq, 1.0, 1.0, 10);
    EXPECT_EQ(r, (PointPath{{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}}));
    // With a high corner threshold the octagon-like outline gets rounded.
    const std::vector<LatticePoint> oct{{2, 0}, {6, 0}, {8, 2}, {8, 6}, {6, 8},
                                        {2, 8}, {0, 6}, {0, 2}, {2, 0}};
    const PointPath s = smooth::smooth_path(oct, 3.0, 1.0, 10);
    EXPECT_GT(s.size(), oct.size());
    EXPECT_EQ(s.front(), s.back());
}

TEST(SmoothPath, TwoPointPathPassesThrough) {
    const PointPath r = smooth::smooth_path(std::vector<LatticePoint>{{0, 0}, {0, 0}}, 1.0, 4.0, 10);
    EXPECT_EQ(r, (PointPath{{0, 0}, {0, 0}}));
}

TEST(SmoothPath, ZeroLengthThresholdIsCapped) {
    // Length 0 with many iterations would double the points every pass; the
    // cap holds it to kMaxPointsPerPixel points per pixel of outline.
    const std::vector<LatticePoint> oct{{2, 0}, {6, 0}, {8, 2}, {8, 6}, {6, 8},
                                        {2, 8}, {0, 6}, {0, 2}, {2, 0}};
    const PointPath r = smooth::smooth_path(oct, 3.0, 0.0, 1'000'000);
    double len = 0;
    for (size_t i = 1; i < oct.size(); ++i)
        len += std::hypot(oct[i].x - oct[i - 1].x, oct[i].y - oct[i - 1].y);
    EXPECT_LE(r.size(), 8 + static_cast<size_t>(std::ceil(len * smooth::kMaxPointsPerPixel)) + 1);
    EXPECT_GT(r.size(), 1000u);
    EXPECT_EQ(r.front(), r.back());
}

TEST(SmoothPath, CapDoesNotChangeNormalSettings) {
    const std::vector<LatticePoint> oct{{20, 0},  {60, 0}, {80, 20}, {80, 60}, {60, 80},
                                        {20, 80}, {0, 60}, {0, 20},  {20, 0}};
    PointPath pts;
    for (const auto& q : oct) pts.push_back({double(q.x), double(q.y)});
    smooth::CornerFlags corners = smooth::corner_flags(pts, 1.0);
    for (int i = 0; i < 10; ++i) {
        auto step = smooth::subdivide(pts, corners, true, 4.0);  // no cap
        pts = step.points;
        corners = step.corners;
        if (step.can_stop) break;
    }
    EXPECT_EQ(smooth::smooth_path(oct, 1.0, 4.0, 10), pts);
}

// Smoothing measures the cap only once a pass might meet it; the points
// must be those of passes that are capped from the start.
TEST(SmoothPath, MatchesPassesCappedFromTheStart) {
    std::mt19937 rng(31);
    const double lengths[] = {0.0, 1e-3, 1.0 / 64.0, 0.02, 0.1, 0.5, 4.0};
    for (int round = 0; round < 600; ++round) {
        std::vector<LatticePoint> path;
        const size_t n = 1 + rng() % 12;
        const int32_t reach = 1 + static_cast<int32_t>(rng() % 30);
        for (size_t i = 0; i < n; ++i) {
            path.push_back({static_cast<int32_t>(rng() % reach), static_cast<int32_t>(rng() % reach)});
            if (rng() % 6 == 0) path.push_back(path.back());  // a repeated point: a step of length 0
        }
        path.push_back(path.front());
        const double length = lengths[rng() % std::size(lengths)];
        const uint64_t iterations = 1 + rng() % 14;
        PointPath pts;
        for (const auto& q : path) pts.push_back({double(q.x), double(q.y)});
        const size_t cap = smooth::subdivision_point_limit(pts, true);
        smooth::CornerFlags corners = smooth::corner_flags(pts, 1.0);
        for (uint64_t i = 0; i < iterations; ++i) {
            auto step = smooth::subdivide(pts, corners, true, length, cap);
            pts = step.points;
            corners = step.corners;
            if (step.can_stop) break;
        }
        ASSERT_EQ(smooth::smooth_path(path, 1.0, length, iterations), pts) << "round " << round;
    }
}

TEST(SegmentAngles, SignChangeAndAccumulatedTurn) {
    // Open zigzag: the bending changes side at every interior point.
    const PointPath zig{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    // (the first interior point has no previous sign to differ from).
    EXPECT_EQ(smooth::segment_angles(zig, false, 10.0), (std::vector<bool>{true, false, true, true, true}));
    // Open arc turning one way by 0.197, 0.183, 0.160, 0.134: the sum reaches
    // 0.35 at point 2, then restarts and stays below.
    const PointPath arc{{0, 0}, {1, 0}, {2, 0.2}, {3, 0.6}, {4, 1.2}, {5, 2.0}};
    EXPECT_EQ(smooth::segment_angles(arc, false, 0.35),
              (std::vector<bool>{true, false, true, false, false, true}));
    // Closed square, threshold above every turn sum: splices where the sum reaches it.
    const PointPath sq{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    EXPECT_EQ(smooth::segment_angles(sq, true, 3.0), (std::vector<bool>{false, true, false, true}));
    EXPECT_THROW(smooth::segment_angles(PointPath{}, true, 1.0), std::logic_error);
}

// The flags as the turn at every point, measured on its own.
smooth::CornerFlags corners_plainly(const PointPath& p, double threshold) {
    const size_t m = p.size() - 1;
    smooth::CornerFlags flags(m);
    for (size_t i = 0; i < m; ++i)
        flags[i] = std::fabs(turn_at(p[i == 0 ? m - 1 : i - 1], p[i], p[(i + 1) % m])) >= threshold;
    return flags;
}

std::vector<bool> splices_plainly(const PointPath& p, bool closed, double threshold) {
    const size_t count = closed ? p.size() - 1 : p.size();
    std::vector<bool> splice(count, false);
    size_t begin = 0, end = count;
    if (!closed) {
        splice.front() = splice.back() = true;
        begin = 1;
        end = count - 1;
    }
    double acc = 0.0;
    bool has_previous = false, previous_positive = false;
    for (size_t i = begin; i < end; ++i) {
        const size_t pred = closed ? (i == 0 ? count - 1 : i - 1) : i - 1;
        const size_t succ = closed ? (i + 1) % count : i + 1;
        const double t = turn_at(p[pred], p[i], p[succ]);
        const bool positive = !std::signbit(t);
        if (has_previous && previous_positive != positive) splice[i] = true;
        acc += t;
        if (std::fabs(acc) >= threshold || splice[i]) {
            splice[i] = true;
            acc = 0.0;
        }
        has_previous = true;
        previous_positive = positive;
    }
    return splice;
}

TEST(SegmentAngles, CornersAndSplicesMatchTheTurnAtEveryPoint) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        PointPath p;
        const size_t n = 2 + rng() % 40;
        for (size_t i = 0; i < n; ++i) {
            // Small lattice: repeated points (zero-length segments) happen.
            p.push_back({static_cast<double>(rng() % 5), static_cast<double>(rng() % 5) * 0.5});
        }
        const double threshold = 0.1 * static_cast<double>(1 + rng() % 40);
        EXPECT_EQ(smooth::segment_angles(p, false, threshold), splices_plainly(p, false, threshold)) << round;
        p.push_back(p.front());
        EXPECT_EQ(smooth::corner_flags(p, threshold), corners_plainly(p, threshold)) << round;
        EXPECT_EQ(smooth::segment_angles(p, true, threshold), splices_plainly(p, true, threshold)) << round;
    }
}

TEST(FitCurves, OnePointAndTwoPoints) {
    const auto one = smooth::fit_curves(PointPath{{3, 4}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (CubicCurve{{3, 4}, {3, 4}, {3, 4}, {3, 4}}));
    EXPECT_THROW(smooth::fit_curves(PointPath{}), std::logic_error);

    // Two points 25 apart resample to 0, 8.33, 16.67, 25: collinear, one
    // straight curve from end to end.
    const auto two = smooth::fit_curves(PointPath{{0, 0}, {25, 0}});
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].p0, (Point{0, 0}));
    EXPECT_EQ(two[0].p3, (Point{25, 0}));
    EXPECT_NEAR(two[0].p1.y, 0.0, 1e-9);
    EXPECT_NEAR(two[0].p2.y, 0.0, 1e-9);
}

TEST(FitCurves, NonFiniteInputFallsBackToTheStraightCurve) {
    const auto c = smooth::fit_curves(PointPath{{0, 0}, {INFINITY, 0}, {5, 5}});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].p0, (Point{0, 0}));
    EXPECT_EQ(c[0].p3, (Point{5, 5}));
}

TEST(FitCurves, LongPieceEndsExactlyAndJointsMeet) {
    PointPath arc;
    for (int i = 0; i <= 300; ++i) {
        const double t = i / 300.0 * kPi;
        arc.push_back({200 * std::cos(t), 200 * std::sin(t)});
    }
    const auto curves = smooth::fit_curves(arc);
    ASSERT_GE(curves.size(), 2u);
    EXPECT_EQ(curves.front().p0, arc.front());
    EXPECT_EQ(curves.back().p3, arc.back());
    for (size_t i = 1; i < curves.size(); ++i) EXPECT_EQ(curves[i - 1].p3, curves[i].p0);
}

// Every gap longer than the resampling step split into equal parts, one
// point at a time.
PointPath resample_plainly(const PointPath& q) {
    PointPath out;
    for (size_t k = 0; k + 1 < q.size(); ++k) {
        out.push_back(q[k]);
        const Point d = q[k + 1] - q[k];
        const double gap = length(d);
        const double m = std::isfinite(gap) ? std::ceil(gap / 10.0) : 0.0;
        for (double t = 1; m >= 2 && t < m; ++t) out.push_back(q[k] + d * (t / m));
    }
    out.push_back(q.back());
    return out;
}

// Pieces whose long gaps come first, later or nowhere: fitting them gives
// what fitting their plainly resampled points does (those need no more
// resampling), bit for bit.
TEST(FitCurves, ResamplesOnlyLongGapsWhereverTheyAre) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> step(-4.0, 4.0), jump(-60.0, 60.0);
    for (int round = 0; round < 3000; ++round) {
        PointPath q{{step(rng) * 10, step(rng) * 10}};
        const size_t n = 1 + rng() % 250;
        const unsigned long_share = rng() % 4 == 0 ? 0 : rng() % 30;  // percent of long gaps
        for (size_t k = 1; k < n; ++k) {
            const bool far = rng() % 100 < long_share;
            if (rng() % 8 == 0) {
                // About 10 long, where the gap starts to be filled.
                const double a = step(rng), r = 10.0 + step(rng) * (rng() % 2 ? 1e-3 : 1e-14);
                q.push_back(q.back() + Point{r * std::cos(a), r * std::sin(a)});
                continue;
            }
            q.push_back(q.back() + Point{far ? jump(rng) : step(rng), far ? jump(rng) : step(rng)});
        }
        const auto got = smooth::fit_curves(q);
        const auto expected = smooth::fit_curves(resample_plainly(q));
        ASSERT_EQ(testing::PrintToString(got), testing::PrintToString(expected)) << "round " << round;
    }
}

TEST(PathToSpline, SmallPaths) {
    EXPECT_THROW(spline::path_to_spline(PointPath{}, 1.0), std::logic_error);
    EXPECT_TRUE(spline::path_to_spline(PointPath{{0, 0}, {0, 0}}, 1.0).points.empty());
    EXPECT_EQ(spline::path_to_spline(PointPath{{0, 0}, {2, 1}, {0, 0}}, 1.0).points,
              (std::vector<Point>{{0, 0}, {2, 1}, {2, 1}, {2, 1}}));
}

TEST(PathToSpline, NoSpliceCutsAtZeroAndHalf) {
    // A square turns by +pi/2 at every point; with a threshold above 2 pi
    // nothing splices, so it is cut at points 0 and (n - 1) / 2 = 2.
    const PointPath sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const SplinePoints s = spline::path_to_spline(sq, 100.0);
    ASSERT_GE(s.curve_count(), 2u);
    EXPECT_EQ(s.points.front(), (Point{0, 0}));
    EXPECT_EQ(s.points.back(), (Point{0, 0}));
    bool passes_opposite = false;
    for (size_t i = 0; i < s.curve_count(); ++i)
        if (s.curve(i).p3 == Point{10, 10}) passes_opposite = true;
    EXPECT_TRUE(passes_opposite);
    for (size_t i = 1; i < s.curve_count(); ++i) EXPECT_EQ(s.curve(i - 1).p3, s.curve(i).p0);
}

TEST(Geometry, EstimatedAcosStaysWithinATenthOfItsSlack) {
    std::vector<double> xs = {-1.0,
                              -0.5,
                              -0.0,
                              0.0,
                              0.5,
                              1.0,
                              std::nextafter(0.5, 1.0),
                              std::nextafter(-0.5, -1.0),
                              std::nextafter(1.0, 0.0),
                              std::nextafter(-1.0, 0.0),
                              1e-300,
                              -1e-300};
    for (int k = 0; k <= 2000000; ++k) xs.push_back(-1.0 + static_cast<double>(k) / 1e6);
    for (int k = 1; k < 60; ++k) xs.push_back(1.0 - std::ldexp(1.0, -k));
    for (int k = 1; k < 60; ++k) xs.push_back(-1.0 + std::ldexp(1.0, -k));
    double worst = 0.0;
    for (const double x : xs) worst = std::max(worst, std::fabs(estimated_acos(x) - std::acos(x)));
    EXPECT_LT(worst, kAcosSlack / 10.0);
}

// Directions along the outlines smoothing gives, and along nearly straight
// or reversed runs and arcs whose turns sum to about the threshold, where
// estimated angles leave a turn's sign or the sum's reach in doubt.
TEST(SegmentAngles, EstimatedAnglesDecideAsMeasuredOnes) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double tiny[] = {0.0, 1e-13, 1e-11, 1e-9, 1e-8, 3e-8, 1e-7};
    for (int round = 0; round < 20000; ++round) {
        PointPath p;
        double threshold = 0.05 + 3.0 * unit(rng);
        const int kind = round % 5;
        const size_t n = 3 + rng() % 60;
        if (kind == 0) {
            // A smoothed random lattice outline.
            PixelPath lattice;
            for (size_t i = 0; i < n; ++i)
                lattice.push_back({static_cast<int32_t>(rng() % 40), static_cast<int32_t>(rng() % 40)});
            lattice.push_back(lattice.front());
            p = smooth::smooth_path(lattice, 1.0, 4.0, 10);
        } else if (kind == 1 || kind == 2) {
            // Arcs with turns of threshold / k, each point nudged a little:
            // sums land right at the threshold. Kind 2 adds reversals.
            const int k = 1 + static_cast<int>(rng() % 6);
            const double step = threshold / k, r = 1.0 + 50.0 * unit(rng),
                         eps = tiny[rng() % std::size(tiny)];
            double heading = 6.0 * unit(rng);
            Point at{100.0 * unit(rng), 100.0 * unit(rng)};
            for (size_t i = 0; i < n; ++i) {
                p.push_back({at.x + eps * (unit(rng) - 0.5), at.y + eps * (unit(rng) - 0.5)});
                heading += (rng() % 7 == 0 ? -1.0 : 1.0) * step + (kind == 2 && rng() % 5 == 0 ? kPi : 0.0);
                at = at + Point{std::cos(heading), std::sin(heading)} * r;
            }
        } else if (kind == 3) {
            // Nearly straight runs: points along a slanted line, off it by
            // next to nothing, now and then repeated or stepping back.
            const Point d{unit(rng) * 3.0 - 1.5, unit(rng) * 3.0 - 1.5};
            const double eps = tiny[rng() % std::size(tiny)];
            double along = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const int r = static_cast<int>(rng() % 10);
                along += r == 0 ? 0.0 : r == 1 ? -0.5 : 0.25 + unit(rng);
                p.push_back({d.x * along + eps * (unit(rng) - 0.5), d.y * along + eps * (unit(rng) - 0.5)});
            }
        } else {
            // Anything, with the odd non-finite or huge point.
            for (size_t i = 0; i < n; ++i)
                p.push_back({200.0 * unit(rng) - 100.0, 200.0 * unit(rng) - 100.0});
            if (rng() % 4 == 0) p[rng() % n].x = std::numeric_limits<double>::quiet_NaN();
            if (rng() % 4 == 0) p[rng() % n].y = 1e200;
            if (rng() % 8 == 0) threshold = 0.0;
        }
        ASSERT_EQ(smooth::segment_angles(p, false, threshold), splices_plainly(p, false, threshold)) << round;
        p.push_back(p.front());
        const std::vector<bool> flags = smooth::segment_angles(p, true, threshold);
        ASSERT_EQ(flags, splices_plainly(p, true, threshold)) << round;
        // The same splice points as indices.
        std::vector<size_t> at, expected;
        for (size_t i = 0; i < flags.size(); ++i)
            if (flags[i]) expected.push_back(i);
        smooth::splice_points(p, threshold, at);
        ASSERT_EQ(at, expected) << round;
    }
}

struct StraightenCase {
    const char* name;
    CubicCurve in, expected;
};

class Straighten : public ::testing::TestWithParam<StraightenCase> {};

TEST_P(Straighten, Table) {
    CubicCurve c = GetParam().in;
    smooth::straighten_curve(c);
    EXPECT_EQ(c, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Straighten,
    ::testing::Values(
        // Curls back: controls go where the end tangents cross.
        StraightenCase{"curl", {{0, 0}, {1, 1}, {0, 3}, {3, 0}}, {{0, 0}, {1.5, 1.5}, {1.5, 1.5}, {3, 0}}},
        // Bends one way: unchanged.
        StraightenCase{"bend", {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule with every turn measured through its angles.
void straighten_plainly(CubicCurve& c) {
    const Point s = c.p0, c1 = c.p1, c2 = c.p2, e = c.p3;
    const double t1 = turn(vector_angle(s - e), vector_angle(c1 - s));
    const double t2 = turn(vector_angle(c1 - s), vector_angle(c2 - c1));
    if (std::signbit(t1) == std::signbit(t2)) return;
    const Point da = c1 - s, db = e - c2;
    const double w = da.x * db.y - da.y * db.x;
    const double cross_e = (s.y - c2.y) * (e.x - c2.x) - (s.x - c2.x) * (e.y - c2.y);
    if (std::fabs(w) >= 1e-7) {
        c.p1 = c.p2 = s + da * (cross_e / w);
    } else if (std::fabs(da.x * (s.y - c2.y) - da.y * (s.x - c2.x)) >= 1e-7 || std::fabs(cross_e) >= 1e-7) {
        return;
    } else {
        c.p1 = c.p2 = (s + c1) / 2.0;
    }
}

TEST(Straighten, MatchesTheTurnsMeasuredThroughAngles) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> fine(-1e-9, 1e-9);
    const auto coordinate = [&](int kind) {
        const double base = static_cast<double>(static_cast<int>(rng() % 7) - 3);
        switch (kind) {
            case 0:
                return base;  // lattice: straight and reversed turns
            case 1:
                return base + fine(rng);  // almost straight or reversed
            case 2:
                return base * 1e-80;  // tiny vectors
            default:
                return base + static_cast<double>(rng() % 1000) / 997.0;
        }
    };
    for (int round = 0; round < 200000; ++round) {
        const int kind = static_cast<int>(rng() % 5);
        CubicCurve c{{coordinate(kind), coordinate(kind)},
                     {coordinate(kind), coordinate(kind)},
                     {coordinate(kind), coordinate(kind)},
                     {coordinate(kind), coordinate(kind)}};
        if (kind == 4) {
            // Points along one slanted line, as straight outline runs give:
            // parallel and reversed steps of different lengths.
            const Point d{coordinate(3), coordinate(3)};
            const auto along = [&] { return static_cast<double>(static_cast<int>(rng() % 9) - 4) / 3.0; };
            c.p1 = c.p0 + d * along();
            c.p2 = c.p1 + d * along();
            c.p3 = c.p0 + d * along();
        }
        if (round % 1000 == 0) c.p1.x = std::numeric_limits<double>::quiet_NaN();
        CubicCurve expected = c;
        straighten_plainly(expected);
        smooth::straighten_curve(c);
        // Compared bit for bit (NaN included) through their text.
        ASSERT_EQ(testing::PrintToString(c), testing::PrintToString(expected)) << "round " << round;
    }
}

}  // namespace
}  // namespace chromafold::path
