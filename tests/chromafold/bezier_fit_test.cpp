#include "chromafold/path/bezier_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chromafold/path/geometry.h"

namespace chromafold::path {
namespace {

Point at(const CubicCurve& c, double t) {
    const double s = 1 - t;
    return c.p0 * (s * s * s) + c.p1 * (3 * s * s * t) + c.p2 * (3 * s * t * t) + c.p3 * (t * t * t);
}

// Distance from q to the nearest of the curves, by dense sampling.
double distance_to(const std::vector<CubicCurve>& curves, Point q) {
    double best = INFINITY;
    for (const CubicCurve& c : curves)
        for (int i = 0; i <= 2000; ++i) best = std::min(best, distance(at(c, i / 2000.0), q));
    return best;
}

void expect_chained(const std::vector<CubicCurve>& curves, Point first, Point last) {
    ASSERT_FALSE(curves.empty());
    EXPECT_EQ(curves.front().p0, first);
    EXPECT_EQ(curves.back().p3, last);
    for (size_t i = 1; i < curves.size(); ++i) EXPECT_EQ(curves[i - 1].p3, curves[i].p0);
}

Point unit(Point v) {
    return v / length(v);
}

TEST(BezierFit, RefitsSamplesOfAKnownCubicWithinTheBound) {
    const CubicCurve truth{{0, 0}, {30, 60}, {90, -40}, {120, 10}};
    std::vector<Point> pts;
    for (int i = 0; i <= 60; ++i) pts.push_back(at(truth, i / 60.0));
    for (double bound : {2.0, 0.5, 0.05}) {
        const auto curves = fit_bezier(pts, unit(truth.p1 - truth.p0), unit(truth.p2 - truth.p3), bound);
        expect_chained(curves, pts.front(), pts.back());
        for (const Point& q : pts) EXPECT_LE(distance_to(curves, q), bound + 1e-3) << bound;
    }
    // A generous bound takes it in one curve.
    EXPECT_EQ(fit_bezier(pts, unit(truth.p1 - truth.p0), unit(truth.p2 - truth.p3), 1.0).size(), 1u);
}

TEST(BezierFit, SplitsWhereOneCurveCannotFollow) {
    // A quarter circle and a straight run joined at a sharp corner.
    std::vector<Point> pts;
    for (int i = 0; i <= 40; ++i)
        pts.push_back({50 * std::cos(i / 40.0 * kPi / 2), 50 * std::sin(i / 40.0 * kPi / 2)});
    for (int i = 1; i <= 40; ++i) pts.push_back({-2.0 * i, 50});
    const auto curves = fit_bezier(pts, {0, 1}, {1, 0}, 1.0);
    EXPECT_GE(curves.size(), 2u);
    expect_chained(curves, pts.front(), pts.back());
    for (const Point& q : pts) EXPECT_LE(distance_to(curves, q), 1.0 + 1e-3);
}

TEST(BezierFit, TwoPointsGiveTheStraightThirdsCurve) {
    const std::vector<Point> pts{{0, 0}, {9, 0}};
    const auto curves = fit_bezier(pts, {1, 0}, {-1, 0}, 1.0);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0], (CubicCurve{{0, 0}, {3, 0}, {6, 0}, {9, 0}}));
}

TEST(BezierFit, CollinearPointsGiveOneStraightCurve) {
    std::vector<Point> pts;
    for (int i = 0; i <= 20; ++i) pts.push_back({1.5 * i, 0.5 * i});
    const auto curves = fit_bezier(pts, unit({3, 1}), unit({-3, -1}), 0.1);
    ASSERT_EQ(curves.size(), 1u);
    const CubicCurve& c = curves[0];
    for (const Point& q : {c.p1, c.p2}) EXPECT_NEAR(q.x * 0.5 - q.y * 1.5, 0.0, 1e-9);
    for (const Point& q : pts) EXPECT_LE(distance_to(curves, q), 0.1);
}

TEST(BezierFit, DegenerateInputs) {
    EXPECT_TRUE(fit_bezier(std::vector<Point>{}, {1, 0}, {-1, 0}, 1.0).empty());
    EXPECT_TRUE(fit_bezier(std::vector<Point>{{1, 1}}, {1, 0}, {-1, 0}, 1.0).empty());
    EXPECT_TRUE(fit_bezier(std::vector<Point>{{0, 0}, {NAN, 1}, {2, 2}}, {1, 0}, {-1, 0}, 1.0).empty());
    // All points equal: one point-like curve.
    const auto same = fit_bezier(std::vector<Point>{{2, 2}, {2, 2}, {2, 2}}, {0, 0}, {0, 0}, 1.0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], (CubicCurve{{2, 2}, {2, 2}, {2, 2}, {2, 2}}));
    // Zero tangents are replaced from the points; a zero bound still ends.
    std::vector<Point> arc;
    for (int i = 0; i <= 30; ++i) arc.push_back({20 * std::cos(i * 0.1), 20 * std::sin(i * 0.1)});
    const auto fitted = fit_bezier(arc, {0, 0}, {0, 0}, 0.0);
    expect_chained(fitted, arc.front(), arc.back());
    for (const CubicCurve& c : fitted)
        for (const Point& q : {c.p0, c.p1, c.p2, c.p3}) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

TEST(BezierFit, NoisyRunsSplitDownToShortPieces) {
    // Zigzag noise with a tiny bound splits down to very short pieces, with
    // as many halves pending as the run allows: runs that fit the fitter's
    // own buffers, one point more, and a hundred thousand points, whose
    // work stack lives on the heap.
    for (const size_t n : {size_t{3}, size_t{128}, size_t{129}, size_t{100'000}}) {
        std::vector<Point> pts;
        pts.reserve(n);
        for (size_t i = 0; i < n; ++i) pts.push_back({static_cast<double>(i), (i * 7919 % 13) * 0.5});
        const auto curves = fit_bezier(pts, {1, 0}, {-1, 0}, 0.01);
        expect_chained(curves, pts.front(), pts.back());
        EXPECT_GT(curves.size(), n / 100) << n;
        for (const Point& q : pts) {
            if (n > 1000) break;
            EXPECT_LE(distance_to(curves, q), 0.01 + 1e-6) << n;
        }
    }
}

TEST(BezierFit, ClosedLoopWithEqualEnds) {
    std::vector<Point> loop;
    for (int i = 0; i <= 64; ++i)
        loop.push_back({30 * std::cos(i / 64.0 * kTwoPi), 30 * std::sin(i / 64.0 * kTwoPi)});
    loop.back() = loop.front();
    const auto curves = fit_bezier(loop, {0, 1}, {0, -1}, 0.5);
    expect_chained(curves, loop.front(), loop.back());
    for (const Point& q : loop) EXPECT_LE(distance_to(curves, q), 0.5 + 1e-3);
}

}  // namespace
}  // namespace chromafold::path
