/*
 * Checks that a path of cubic curves is cut at its corners and that a smooth run between corners
 * is replaced when the fitter returns fewer curves for it. Most tests pass in a StubFitter, whose
 * callback logs the points, end tangents and error of a call and returns a set number of curves,
 * so cutting, sampling and pinning can be checked without real fitting. The circle tests leave the
 * fitter argument out and measure the resulting outline instead.
 */
#include "simplify/simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace shapewell;
using namespace shapewell::simplify;

namespace {

constexpr double kPi = std::numbers::pi;
const double kCorner = kPi / 3;  // 60 degrees

// Controls at thirds of the chord give constant speed along the curve, so equal steps in t are
// equal steps in length: (0, 0) to (3, 0) gets controls (1, 0) and (2, 0).
CubicCurve line(Point a, Point b) {
    return {a,
            {a.x + (b.x - a.x) / 3, a.y + (b.y - a.y) / 3},
            {a.x + 2 * (b.x - a.x) / 3, a.y + 2 * (b.y - a.y) / 3},
            b};
}

// A square's four sides: every joint is a right angle.
std::vector<CubicCurve> square() {
    return {line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({10, 10}, {0, 10}), line({0, 10}, {0, 0})};
}

// Records what it is asked and answers with a fixed number of curves.
struct StubFitter {
    // A run of two curves is replaced when this is 1 and kept when it is 0, 2 or 3.
    size_t answer = 1;
    std::vector<std::vector<Point>> calls;
    std::vector<std::pair<Point, Point>> tangents;
    std::vector<double> errors;

    // The callback holds a pointer to this object, so the stub must stay alive and in place for as
    // long as a simplifier may call it.
    CurveFitter fitter() {
        return [this](std::span<const Point> pts, Point t0, Point t1, double err) {
            // Copied, because a span is just a view of points that the caller may drop after the
            // call.
            calls.emplace_back(pts.begin(), pts.end());
            tangents.emplace_back(t0, t1);
            errors.push_back(err);
            // Deliberately off at both ends: the simplifier pins them.
            return std::vector<CubicCurve>(answer, CubicCurve{{-1, -1}, {1, 1}, {2, 2}, {-5, -5}});
        };
    }
};

}  // namespace

TEST(Simplify, JointAngleTable) {
    struct Case {
        const char* name;
        CubicCurve a, b;
        // Turn in radians from the end direction of a to the start direction of b. A curve whose
        // four points coincide has no direction and counts as a full reversal.
        double angle;
    };
    const Case cases[] = {
        {"straight on", line({0, 0}, {1, 0}), line({1, 0}, {2, 0}), 0.0},
        {"right angle", line({0, 0}, {1, 0}), line({1, 0}, {1, 1}), kPi / 2},
        {"reversal", line({0, 0}, {1, 0}), line({1, 0}, {0, 0}), kPi},
        // Control 2 on the end: the direction falls back to end - control 1.
        {"fallback control", {{0, 0}, {0, 1}, {1, 1}, {1, 1}}, line({1, 1}, {2, 1}), 0.0},
        {"degenerate curve", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, line({1, 0}, {2, 0}), kPi},
    };
    for (const Case& c : cases) EXPECT_NEAR(joint_angle(c.a, c.b), c.angle, 1e-12) << c.name;
}

TEST(Simplify, InputsThatPassUnchanged) {
    StubFitter stub;
    simplify::PathSimplifier s(1.0, kCorner, stub.fitter());
    const FittedPath poly = FittedPath::polyline({{0, 0}, {1, 0}, {2, 0}, {3, 1}});
    EXPECT_EQ(s.simplify_first(poly), poly);
    EXPECT_EQ(s.simplify_second(poly), poly);
    const FittedPath one = FittedPath::from_curves({line({0, 0}, {5, 0})});
    EXPECT_EQ(s.simplify_second(one), one);
    // Collinear curves form one run that a positive tolerance would send to the fitter, so here
    // the tolerance alone decides. NaN needs its own check, since it fails ordered comparisons
    // such as tolerance <= 0.
    const auto smooth =
        std::vector<CubicCurve>{line({0, 0}, {1, 0}), line({1, 0}, {2, 0}), line({2, 0}, {3, 0})};
    EXPECT_EQ(simplify_path(smooth, false, 0.0, kCorner, stub.fitter()), smooth);
    EXPECT_EQ(simplify_path(smooth, false, std::nan(""), kCorner, stub.fitter()), smooth);
    // One stub serves the five calls above, so this covers them together.
    EXPECT_TRUE(stub.calls.empty());
}

TEST(Simplify, ClosedPathOfCornersIsOnlyRotated) {
    // Joint 2 (side 1 to side 2) is sharper than the others: start there.
    std::vector<CubicCurve> sq = square();
    // Moving one corner to (0, 9) tilts side 2 to direction (-10, -1). It then turns by about 95.7
    // degrees from side 1, side 3 turns by about 84.3 from it, and the other two joints stay at
    // 90.
    sq[2] = line({10, 10}, {0, 9});
    sq[3] = line({0, 9}, {0, 0});
    StubFitter stub;
    const auto out = simplify_path(sq, true, 1.0, kCorner, stub.fitter());
    // Four corners leave four runs of one curve, and one curve cannot be replaced by fewer, so no
    // fit is tried.
    EXPECT_TRUE(stub.calls.empty());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], sq[2]);
    EXPECT_EQ(out[3], sq[1]);
}

TEST(Simplify, EqualSharpestJointsChooseTheLaterOne) {
    // All four right angles tie: the scan ends on joint 3.
    StubFitter stub;
    const auto sq = square();
    const auto out = simplify_path(sq, true, 1.0, kCorner, stub.fitter());
    ASSERT_EQ(out.size(), 4u);
    // The rotation keeps the cyclic order: 3, 0, 1, 2.
    EXPECT_EQ(out[0], sq[3]);
    EXPECT_EQ(out[1], sq[0]);
}

TEST(Simplify, OpenChainIsNeverRotated) {
    StubFitter stub;
    const auto sq = square();
    const auto out = simplify_path(sq, false, 1.0, kCorner, stub.fitter());
    EXPECT_EQ(out, sq);
}

TEST(Simplify, RefitReplacesASmoothRunPinnedToItsEnds) {
    // Three collinear curves then a corner, then two more.
    const std::vector<CubicCurve> path{line({0, 0}, {3, 0}), line({3, 0}, {6, 0}), line({6, 0}, {9, 0}),
                                       line({9, 0}, {9, 4}), line({9, 4}, {9, 8})};
    StubFitter stub;
    const auto out = simplify_path(path, false, 0.1, kCorner, stub.fitter());
    // The right angle at (9, 0) cuts the path into runs of three and two curves.
    ASSERT_EQ(stub.calls.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    // The stub's curve goes from (-1, -1) to (-5, -5), so these end points can come from the
    // pinning alone.
    EXPECT_EQ(out[0].p0, (Point{0, 0}));
    EXPECT_EQ(out[0].p3, (Point{9, 0}));
    EXPECT_EQ(out[1].p0, (Point{9, 0}));
    EXPECT_EQ(out[1].p3, (Point{9, 8}));
    // Tolerance 0.1 samples every 0.25: 12 points per 3-long curve after the start.
    EXPECT_EQ(stub.calls[0].size(), 1u + 3 * 12);
    EXPECT_EQ(stub.calls[0].front(), (Point{0, 0}));
    // A joint is sampled once, as the end of the curve before it: index 0 is the start and index
    // 12 the end of the first curve.
    EXPECT_NEAR(stub.calls[0][12].x, 3.0, 1e-12);
    EXPECT_EQ(stub.calls[1].size(), 1u + 2 * 16);
    EXPECT_EQ(stub.tangents[0].first, (Point{1, 0}));
    // The end tangent points back into the run.
    EXPECT_EQ(stub.tangents[0].second, (Point{-1, 0}));
    EXPECT_EQ(stub.errors[0], 0.1);
}

TEST(Simplify, SampleStepAndCountAreBounded) {
    struct Case {
        double tolerance;
        double length;
        size_t per_curve;
    };
    // The counts match a step equal to the tolerance but held between 0.25 and 1: 3 / 1 = 3, 3 /
    // 0.5 = 6 and 1 / 0.25 = 4. At length 2000 a step of 1 would give 2000 samples, and the cap
    // leaves 512.
    const Case cases[] = {{5.0, 3.0, 3}, {0.5, 3.0, 6}, {0.01, 1.0, 4}, {1.0, 2000.0, 512}, {1.0, 0.0, 1}};
    for (const Case& c : cases) {
        const std::vector<CubicCurve> path{line({0, 0}, {c.length, 0}),
                                           line({c.length, 0}, {2 * c.length, 0})};
        StubFitter stub;
        simplify_path(path, false, c.tolerance, kCorner, stub.fitter());
        if (c.length == 0.0) {
            EXPECT_TRUE(stub.calls.empty());  // no direction: run kept, never sampled
            continue;
        }
        ASSERT_EQ(stub.calls.size(), 1u);
        EXPECT_EQ(stub.calls[0].size(), 1 + 2 * c.per_curve) << c.tolerance << " " << c.length;
    }
}

TEST(Simplify, RunIsKeptWhenTheRefitHasNoFewerCurves) {
    // Both curves pass (3, 0) in direction (1, -0.5), so the joint is no corner and the pair is
    // one run.
    const std::vector<CubicCurve> path{{{0, 0}, {1, 0.5}, {2, 0.5}, {3, 0}},
                                       {{3, 0}, {4, -0.5}, {5, -0.5}, {6, 0}}};
    for (size_t answer : {size_t{0}, size_t{2}, size_t{3}}) {
        StubFitter stub;
        stub.answer = answer;
        EXPECT_EQ(simplify_path(path, false, 1.0, kCorner, stub.fitter()), path) << answer;
        // The fit was tried once and its answer then dropped.
        EXPECT_EQ(stub.calls.size(), 1u);
    }
}

TEST(Simplify, InfoCarriesToleranceAndCornerAngle) {
    EXPECT_EQ(simplify::PathSimplifier(1.5, 0.25, StubFitter().fitter()).info(),
              (StageInfo{"PathSimplifier", {1.5, 0.25}}));
}

namespace {

// A circle of radius r about (cx, cy) as n cubic arcs (the usual 4/3 tan
// construction), starting at angle phase.
std::vector<CubicCurve> circle(double cx, double cy, double r, int n, double phase) {
    const double step = 2 * kPi / n;
    // Distance of a control from its end point. For n = 24 and r = 20 the step is 15 degrees and k
    // is about 1.75.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
    // Shared joint points, so that each arc starts exactly where the last ended.
    std::vector<Point> joint;
    for (int i = 0; i <= n; ++i) {
        // The modulo gives the last joint the same angle as the first, so the ring closes bit for
        // bit; phase plus a full turn could differ by rounding.
        const double a = phase + (i % n) * step;
        joint.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    std::vector<CubicCurve> out;
    for (int i = 0; i < n; ++i) {
        const double a0 = phase + i * step, a1 = a0 + step;
        const Point p0 = joint[i], p3 = joint[i + 1];
        // The tangent at angle a is (-sin a, cos a): the first control lies k ahead of p0 along
        // it, the second k behind p3.
        out.push_back({p0,
                       {p0.x - k * std::sin(a0), p0.y + k * std::cos(a0)},
                       {p3.x + k * std::sin(a1), p3.y - k * std::cos(a1)},
                       p3});
    }
    return out;
}

Point at(const CubicCurve& c, double t) {
    const double u = 1 - t;
    return {u * u * u * c.p0.x + 3 * u * u * t * c.p1.x + 3 * u * t * t * c.p2.x + t * t * t * c.p3.x,
            u * u * u * c.p0.y + 3 * u * u * t * c.p1.y + 3 * u * t * t * c.p2.y + t * t * t * c.p3.y};
}

}  // namespace

TEST(Simplify, CircleOutlineIsRefittedWithFewerCurvesWithinTolerance) {
    for (double tolerance : {0.25, 0.5, 2.0}) {
        const auto ring = circle(40, 30, 20, 24, 0.1);
        simplify::PathSimplifier s(tolerance, kCorner);
        const FittedPath out = s.simplify_second(FittedPath::from_curves(ring));
        ASSERT_TRUE(out.is_curves());
        ASSERT_FALSE(out.curves.empty());
        EXPECT_LT(out.curves.size(), ring.size()) << tolerance;
        // Closed and continuous.
        EXPECT_EQ(out.curves.front().p0, out.curves.back().p3);
        for (size_t i = 1; i < out.curves.size(); ++i) EXPECT_EQ(out.curves[i].p0, out.curves[i - 1].p3);
        // Every point of the new outline stays near the circle.
        double worst = 0;
        for (const CubicCurve& c : out.curves)
            for (int k = 0; k <= 64; ++k) {
                const Point p = at(c, k / 64.0);
                worst = std::max(worst, std::fabs(std::hypot(p.x - 40, p.y - 30) - 20));
            }
        // For tolerance 0.25 the bound is 0.285.
        EXPECT_LE(worst, tolerance * 1.1 + 0.01) << tolerance;
    }
}

TEST(Simplify, OpenChainKeepsItsEndNodes) {
    // Half a circle as an open chain: refitted, its ends exactly the old ends.
    auto arc = circle(0, 0, 30, 24, 0.0);
    // Twelve of 24 arcs span 180 degrees, from (30, 0) to about (-30, 0), so the chain's ends lie
    // apart.
    arc.resize(12);
    simplify::PathSimplifier s(0.5, kCorner);
    const FittedPath out = s.simplify_first(FittedPath::from_curves(arc));
    ASSERT_TRUE(out.is_curves());
    EXPECT_LT(out.curves.size(), arc.size());
    EXPECT_EQ(out.curves.front().p0, arc.front().p0);
    EXPECT_EQ(out.curves.back().p3, arc.back().p3);
}
