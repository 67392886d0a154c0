/*
 * Checks the clean fitter from its building blocks up to whole paths. It starts with unit
 * resampling, the anchored low-pass, corner detection and the search for straight runs, then joins
 * runs into curves, and finally fits closed outlines and graph segments. The synthetic inputs are
 * lattice outlines walked in unit steps, so a point's index equals its walked length and the
 * expected indices can be read off the shape. Corners, joints and chain ends are mostly compared
 * exactly, because neighbouring pieces have to meet without a gap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "clean/clean_fitters.h"
#include "clean/fitter.h"
#include "clean/lowpass.h"
#include "clean/straight.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using namespace shapewell::clean;
using straight::StraightRun;

namespace {

constexpr double kRad60 = std::numbers::pi / 3.0;

// Sets only the corner angle. The other parameters keep their defaults, which the last test of the
// suite lists.
CleanFitParams params_k1() {
    CleanFitParams p;
    p.corner_angle = kRad60;
    return p;
}

// Lattice walk from `from` to each corner in turn by unit steps, repeating
// the start at the end when `close` is set.
std::vector<Point> unit_walk(std::vector<Point> corners, bool close) {
    // Needs at least one corner. Both axes advance in the same step, so unequal offsets start
    // diagonally: (0, 0) to (2, 1) gives (1, 1), (2, 1). A corner equal to the current point adds
    // nothing.
    std::vector<Point> out{corners[0]};
    if (close) corners.push_back(corners[0]);
    for (size_t i = 1; i < corners.size(); ++i) {
        Point c = out.back();
        const Point to = corners[i];
        // The comparison is exact, so consecutive corners must lie whole units apart. A target at
        // 2.5 from a start at 0 would make the walk swing between 2 and 3 without end.
        while (!(c == to)) {
            // The difference of the two comparisons is the sign of the remaining distance: 1, 0 or
            // -1.
            c.x += (to.x > c.x) - (to.x < c.x);
            c.y += (to.y > c.y) - (to.y < c.y);
            out.push_back(c);
        }
    }
    return out;
}

// Clockwise with y growing downwards, and closed: 2 * (width + height) + 1 points, the last equal
// to the first.
std::vector<Point> rectangle(double l, double t, double r, double b) {
    return unit_walk({{l, t}, {r, t}, {r, b}, {l, b}}, true);
}

// The boundary of the pixels whose centres lie inside the circle, as a
// clockwise lattice outline (a traced disc's staircase).
std::vector<Point> disc_outline(double cx, double cy, double radius) {
    auto inside = [&](int x, int y) {
        // Pixel (x, y) covers x to x + 1 and y to y + 1, so its centre is half a unit further on
        // each axis.
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
    // Walk the outer edge: for each column span, top edges left to right
    // then bottom edges right to left, joined by vertical steps.
    const int x0 = static_cast<int>(std::floor(cx - radius)) - 1;
    const int x1 = static_cast<int>(std::ceil(cx + radius)) + 1;
    std::vector<Point> top, bottom;
    for (int x = x0; x <= x1; ++x) {
        // Starts with lo above hi, so a column in which no pixel centre is inside stays
        // recognisable as empty.
        int lo = 1 << 30, hi = -(1 << 30);
        for (int y = static_cast<int>(cy - radius) - 2; y <= static_cast<int>(cy + radius) + 2; ++y)
            if (inside(x, y)) {
                lo = std::min(lo, y);
                // The lower edge of pixel y is at y + 1. A disc has one unbroken span per column,
                // so lo and hi describe it fully.
                hi = std::max(hi, y + 1);
            }
        if (lo > hi) continue;
        // Both ends of the column's edge are added. The next column starts at the same x, so a
        // change of height becomes a vertical step in unit_walk, and an equal height just repeats
        // a point, which unit_walk ignores.
        top.push_back({double(x), double(lo)});
        top.push_back({double(x + 1), double(lo)});
        bottom.push_back({double(x), double(hi)});
        bottom.push_back({double(x + 1), double(hi)});
    }
    std::vector<Point> corners = top;
    // Going back over the bottom edges from right to left keeps the outline clockwise.
    for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) corners.push_back(*it);
    return unit_walk(corners, true);
}

double dist(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

Point bezier_at(const CubicCurve& c, double u) {
    const double v = 1 - u;
    return {v * v * v * c.p0.x + 3 * u * v * v * c.p1.x + 3 * u * u * v * c.p2.x + u * u * u * c.p3.x,
            v * v * v * c.p0.y + 3 * u * v * v * c.p1.y + 3 * u * u * v * c.p2.y + u * u * u * c.p3.y};
}

// A straight cubic has its control points at one and two thirds of the way: from (0, 0) to (40, 0)
// they are near x = 13.33 and x = 26.67. The ends must match exactly, whereas the control points
// may carry rounding.
void expect_straight(const CubicCurve& c, Point from, Point to) {
    EXPECT_EQ(c.p0, from);
    EXPECT_EQ(c.p3, to);
    EXPECT_NEAR(c.p1.x, from.x + (to.x - from.x) / 3, 1e-9);
    EXPECT_NEAR(c.p1.y, from.y + (to.y - from.y) / 3, 1e-9);
    EXPECT_NEAR(c.p2.x, from.x + (to.x - from.x) * 2 / 3, 1e-9);
    EXPECT_NEAR(c.p2.y, from.y + (to.y - from.y) * 2 / 3, 1e-9);
}

void expect_chained(const std::vector<CubicCurve>& curves) {
    // Writing i + 1 < size() keeps an empty list from wrapping the unsigned size below zero.
    for (size_t i = 0; i + 1 < curves.size(); ++i)
        EXPECT_EQ(curves[i].p3, curves[i + 1].p0) << "after curve " << i;
}

// --- Unit resampling ---

struct ResampleCase {
    std::string name;
    std::vector<Point> in;
    bool closed;
    std::vector<Point> out;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's contents.
void PrintTo(const ResampleCase& c, std::ostream* os) {
    *os << c.name;
}

class Resample : public testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, PlacesPointsEveryUnitOfLength) {
    const ResampleCase& c = GetParam();
    const std::vector<Point> got = lowpass::resample(c.in, c.closed);
    // Stops on a size mismatch, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.out.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, c.out[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, c.out[i].y, 1e-9) << i;
    }
}

// In the bend case the first leg is 1.5 long, so the point at length 2 lies 0.5 down the second
// leg, at (1.5, 0.5): the distance is counted along the path, not afresh per segment. An open path
// keeps its end even after a shorter last gap. The closed 2 x 1 outline has length 6 and gives six
// points; its last side is walked, but the start is not repeated.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resample,
    testing::Values(
        ResampleCase{"empty", {}, false, {}},
        ResampleCase{"open whole units", {{0, 0}, {3, 0}}, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        ResampleCase{"open keeps its end", {{0, 0}, {2.5, 0}}, false, {{0, 0}, {1, 0}, {2, 0}, {2.5, 0}}},
        ResampleCase{"carry round a bend",
                     {{0, 0}, {1.5, 0}, {1.5, 1.5}},
                     false,
                     {{0, 0}, {1, 0}, {1.5, 0.5}, {1.5, 1.5}}},
        ResampleCase{
            "zero-length segment skipped", {{0, 0}, {1, 0}, {1, 0}, {2, 0}}, false, {{0, 0}, {1, 0}, {2, 0}}},
        ResampleCase{"closed drops the repeated start",
                     {{0, 0}, {2, 0}, {2, 1}, {0, 1}},
                     true,
                     {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so the other
        // characters used in the case names are replaced.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ' || ch == '-') ch = '_';
        return n;
    });

// --- Anchored low-pass ---

TEST(CleanLowpass, ShortPathsZeroRadiusAndZeroShiftAreUnchanged) {
    const std::vector<Point> zigzag = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0},
                                       {5, 1}, {6, 0}, {7, 1}, {8, 0}};
    // Seven points are too few to be filtered at all; the other two calls use the full path and
    // switch the filter off by radius or by allowed shift.
    const std::vector<Point> seven(zigzag.begin(), zigzag.begin() + 7);
    EXPECT_EQ(lowpass::lowpass(seven, nullptr, 6, false, 1.0), seven);
    EXPECT_EQ(lowpass::lowpass(zigzag, nullptr, 0, false, 1.0), zigzag);
    EXPECT_EQ(lowpass::lowpass(zigzag, nullptr, 6, false, 0.0), zigzag);
}

TEST(CleanLowpass, AnchorsAndOpenEndsStayAndShiftsAreBounded) {
    std::vector<Point> zigzag;
    // A height of 4 makes plain smoothing move points by far more than the allowed 0.5, so the
    // bound really takes effect.
    for (int i = 0; i < 20; ++i) zigzag.push_back({double(i), double(i % 2) * 4});
    std::vector<bool> anchors(20, false);
    anchors[10] = true;
    const std::vector<Point> out = lowpass::lowpass(zigzag, &anchors, 6, false, 0.5);
    EXPECT_EQ(out.front(), zigzag.front());
    EXPECT_EQ(out.back(), zigzag.back());
    EXPECT_EQ(out[10], zigzag[10]);
    // The small margin allows for rounding when a shift is scaled to exactly 0.5.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_LE(dist(out[i], zigzag[i]), 0.5 + 1e-12) << i;
    // Next to an anchor the window is one point wide: weights 1, 2, 1.
    const Point expected_x11 = {(zigzag[10].x + 2 * zigzag[11].x + zigzag[12].x) / 4,
                                (zigzag[10].y + 2 * zigzag[11].y + zigzag[12].y) / 4};
    // With points (10, 0), (11, 4) and (12, 0) the weighted mean is (11, 2), a shift of 2 upwards.
    // Cut to 0.5 it puts the point at (11, 3.5).
    const Point shift = {expected_x11.x - zigzag[11].x, expected_x11.y - zigzag[11].y};
    const double len = std::hypot(shift.x, shift.y);
    EXPECT_NEAR(out[11].x, zigzag[11].x + shift.x * 0.5 / len, 1e-12);
    EXPECT_NEAR(out[11].y, zigzag[11].y + shift.y * 0.5 / len, 1e-12);
}

TEST(CleanLowpass, ClosedPathWrapsAndStraightLinesStay) {
    // Evenly spaced points of a closed square: straight stretches keep their
    // points, corners are pulled inwards.
    std::vector<Point> sq = rectangle(0, 0, 10, 10);
    // The filter wraps from the last point to the first by itself; a repeated start would count
    // the corner twice.
    sq.pop_back();
    const std::vector<Point> out = lowpass::lowpass(sq, nullptr, 2, true, 5.0);
    // The window of radius 2 covers x = 3 to 7 on a straight edge and its weights are symmetric,
    // so the mean is the point itself.
    EXPECT_EQ(out[5], sq[5]);  // middle of the top edge
    // The window here takes in points of the top edge and, across the seam, of the left edge,
    // which pull the corner towards positive x and y.
    EXPECT_GT(out[0].x, 0.0);  // the corner at the seam moves in
    EXPECT_GT(out[0].y, 0.0);
}

// --- Corner detection ---

TEST(CleanCorners, FindsTheFourCornersOfAClosedSquare) {
    std::vector<Point> sq = rectangle(0, 0, 12, 12);
    sq.pop_back();
    // Index 0 can only be found by wrapping, as the path before it lies at the end of the list.
    // The sides are 12 long, which puts the corners 12 indices apart.
    const std::vector<bool> flags = fitter::detect_corners(sq, 4, true, kRad60);
    std::vector<size_t> at;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) at.push_back(i);
    EXPECT_EQ(at, (std::vector<size_t>{0, 12, 24, 36}));
}

struct CornerCase {
    std::string name;
    std::vector<Point> points;
    bool closed;
    std::vector<bool> flags;
    // The span and threshold come last with defaults, so a case gives them only when it needs
    // other values.
    uint64_t span = 4;
    double threshold = kRad60;
};

void PrintTo(const CornerCase& c, std::ostream* os) {
    *os << c.name;
}

class Corners : public testing::TestWithParam<CornerCase> {};

TEST_P(Corners, Flags) {
    const CornerCase& c = GetParam();
    EXPECT_EQ(fitter::detect_corners(c.points, c.span, c.closed, c.threshold), c.flags);
}

INSTANTIATE_TEST_SUITE_P(Cases, Corners,
                         testing::Values(CornerCase{"empty", {}, true, {}},
                                         CornerCase{"three points have no corner even open",
                                                    {{0, 0}, {5, 0}, {5, 5}},
                                                    false,
                                                    {false, false, false}},
                                         CornerCase{"open straight line has only its ends",
                                                    {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
                                                    false,
                                                    {true, false, false, false, false, true}},
                                         CornerCase{"repeated points give no turn",
                                                    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
                                                    true,
                                                    {false, false, false, false, false, false}},
                                         CornerCase{
                                             "every turn equal: no local maximum",
                                             {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
                                             true,
                                             // span capped at 8 / 3 = 2: a 90 degree turn at every point
                                             {false, false, false, false, false, false, false, false}},
                                         CornerCase{"equal neighbouring maxima: the first wins",
                                                    {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {3, 2}, {3, 3}},
                                                    false,
                                                    {true, false, true, false, false, true},
                                                    1,
                                                    0.5}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ' || ch == ':') ch = '_';
                             return n;
                         });

// --- Straight runs ---

TEST(CleanStraightRuns, RectangleGivesFourRunsBetweenItsCorners) {
    const std::vector<Point> rect = rectangle(0, 0, 40, 20);  // 121 points, closed
    const std::vector<StraightRun> runs = straight::find_straight_runs(rect, 8.0, 1.25);
    ASSERT_EQ(runs.size(), 4u);
    // Neighbouring runs share their corner index. The last run ends at 120, the repeated start,
    // rather than at 0.
    const uint64_t ends[4][2] = {{0, 40}, {40, 60}, {60, 100}, {100, 120}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].first, ends[i][0]);
        EXPECT_EQ(runs[i].last, ends[i][1]);
    }
    // A line's direction may come out with either sign, so only its axis is checked.
    EXPECT_NEAR(std::fabs(runs[0].direction.x), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(runs[1].direction.y), 1.0, 1e-12);
}

TEST(CleanStraightRuns, ShortNoisyAndBulgingStretchesAreNoRuns) {
    std::vector<Point> line;
    for (int i = 0; i <= 20; ++i) line.push_back({double(i), 0});
    EXPECT_TRUE(straight::fit_line(line, 0, 20, 8.0, 1.25).has_value());
    // The minimum length is 0 here, so the refusal can only come from the number of points.
    EXPECT_FALSE(straight::fit_line(line, 0, 2, 0.0, 1.25).has_value());  // three points
    // Indices 0 to 7 span a length of 7, although the same line is accepted over its full 20.
    EXPECT_FALSE(straight::fit_line(line, 0, 7, 8.0, 1.25).has_value());  // shorter than 8
    std::vector<Point> noisy = line;
    // One point 2 off an otherwise straight line is beyond the tolerance of 1.25 and is enough to
    // reject the whole stretch.
    noisy[10].y = 2.0;
    EXPECT_FALSE(straight::fit_line(noisy, 0, 20, 8.0, 1.25).has_value());
    // A shallow arc: within the tolerance everywhere, but its middle sits
    // off the line the other way from its ends.
    std::vector<Point> arc;
    for (int i = 0; i <= 20; ++i) arc.push_back({double(i), 0.02 * (i - 10) * (i - 10)});
    EXPECT_FALSE(straight::fit_line(arc, 0, 20, 8.0, 1.25).has_value());
}

struct BoundCase {
    std::string name;
    std::vector<Point> path;
    uint64_t first, last;
    bool kept;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundedByCorners : public testing::TestWithParam<BoundCase> {};

TEST_P(BoundedByCorners, KeepsRunsThePathTurnsAwayFrom) {
    const BoundCase& c = GetParam();
    const std::optional<StraightRun> run = straight::fit_line(c.path, c.first, c.last, 8.0, 1.25);
    // Needed before *run below; it also shows that the stretch itself is straight, so the result
    // depends on what lies around it.
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(straight::bounded_by_corners(c.path, *run, 8.0), c.kept);
}

// A run is kept if the path bends away beyond both its ends. Stopping at 20 on a side that goes on
// to 30 fails, and so does starting at 10 with ten straight units before it. Two straight units
// before an open start do no harm. On the closed rectangle, the path before index 0 is the left
// side reached across the seam.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedByCorners,
    testing::Values(
        BoundCase{"turn after the end", unit_walk({{0, 0}, {20, 0}, {20, 10}}, false), 0, 20, true},
        BoundCase{"path continues straight", unit_walk({{0, 0}, {30, 0}, {30, 10}}, false), 0, 20, false},
        BoundCase{"open end near the path start", unit_walk({{0, 0}, {20, 0}, {20, 10}}, false), 2, 20, true},
        BoundCase{"straight before the start", unit_walk({{0, 0}, {30, 0}, {30, 10}}, false), 10, 30, false},
        BoundCase{"closed wraps at the seam", rectangle(0, 0, 20, 10), 0, 20, true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(CleanStraightRuns, RunContinuedStraightIsDroppedAndFittedByCorners) {
    // The path's first corner-free stretch is split by the chord cut but the
    // outline goes on straight: no run may end there.
    const std::vector<Point> path = unit_walk({{0, 0}, {30, 0}, {30, 30}}, false);
    const std::vector<StraightRun> runs = straight::find_straight_runs(path, 8.0, 1.25);
    // These are the two places where a run may stop; any other index would put a joint in the
    // middle of a straight side.
    for (const StraightRun& r : runs) EXPECT_TRUE(r.last == 30 || r.last == 60) << r.first << ".." << r.last;
}

// --- Fitting with straight runs ---

struct JointCase {
    std::string name;
    Point second_centroid;
    Point second_direction;
    Point joint;
};

void PrintTo(const JointCase& c, std::ostream* os) {
    *os << c.name;
}

class Joints : public testing::TestWithParam<JointCase> {};

TEST_P(Joints, SharedPointOrIntersection) {
    const JointCase& c = GetParam();
    std::vector<Point> P;
    // Flat up to (20, 0), then rising by 0.1 a point to (40, 2). Index 20 is the point shared by
    // both runs.
    for (int i = 0; i <= 40; ++i) P.push_back({double(i), i <= 20 ? 0.0 : (i - 20) * 0.1});
    // The runs are written by hand instead of being found in P, so a case can choose the second
    // line freely and test the choice of joint alone.
    const std::vector<StraightRun> runs = {{{10, 0}, {1, 0}, 0, 20},
                                           {c.second_centroid, c.second_direction, 20, 40}};
    const std::vector<CubicCurve> curves = fitter::fit_with_lines(P, runs, false, 1.0, params_k1());
    ASSERT_EQ(curves.size(), 2u);
    // Both curves must use the very same joint, or a gap would open between them.
    EXPECT_EQ(curves[0].p3, c.joint);
    EXPECT_EQ(curves[1].p0, c.joint);
    EXPECT_EQ(curves[0].p0, P.front());
}

const double kSmall = 0.1;

// Nearly parallel lines meet at an ill-defined place, so at 0.1 rad the shared point is used. A
// vertical line at x = 30 meets the first run's line at (30, 0), 10 from the shared point and thus
// too far. At x = 21.5 the crossing is only 1.5 away and becomes the joint.
INSTANTIATE_TEST_SUITE_P(
    Cases, Joints,
    testing::Values(
        JointCase{"below 0.2 rad the shared point", {30, 1}, {std::cos(kSmall), std::sin(kSmall)}, {20, 0}},
        JointCase{"intersection over 3 away the shared point", {30, 5}, {0, 1}, {20, 0}},
        JointCase{"near intersection", {21.5, 5}, {0, 1}, {21.5, 0}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ' || ch == '.') ch = '_';
        return n;
    });

// --- Closed outlines ---

TEST(CleanFitPath, RectangleIsFourStraightCurvesWithExactCorners) {
    const FittedPath fitted = fitter::fit_path(rectangle(0, 0, 40, 20), params_k1());
    ASSERT_TRUE(fitted.is_curves());
    ASSERT_EQ(fitted.curves.size(), 4u);
    // The curves follow the outline from its first corner, and the fourth one ends exactly where
    // the first begins.
    expect_straight(fitted.curves[0], {0, 0}, {40, 0});
    expect_straight(fitted.curves[1], {40, 0}, {40, 20});
    expect_straight(fitted.curves[2], {40, 20}, {0, 20});
    expect_straight(fitted.curves[3], {0, 20}, {0, 0});
}

TEST(CleanFitPath, RectangleWithoutTheRepeatedStartGivesTheSameCurves) {
    std::vector<Point> open = rectangle(0, 0, 40, 20);
    open.pop_back();
    // The results are compared exactly: whether the caller repeats the start must make no
    // difference at all, not even in rounding.
    EXPECT_EQ(fitter::fit_path(open, params_k1()), fitter::fit_path(rectangle(0, 0, 40, 20), params_k1()));
}

TEST(CleanFitPath, SmallBlobComesBackAsItsClosedPolygon) {
    const std::vector<Point> square = {{5, 7}, {6, 7}, {6, 8}, {5, 8}};
    const std::vector<Point> closed = {{5, 7}, {6, 7}, {6, 8}, {5, 8}, {5, 7}};
    // An outline too small to fit is closed if it is still open, but not closed a second time, and
    // an empty one stays empty.
    EXPECT_EQ(fitter::fit_path(square, params_k1()), FittedPath::polyline(closed));
    EXPECT_EQ(fitter::fit_path(closed, params_k1()), FittedPath::polyline(closed));
    EXPECT_EQ(fitter::fit_path({}, params_k1()), FittedPath::polyline({}));
}

TEST(CleanFitPath, NoLineLengthSkipsStraightRuns) {
    CleanFitParams p = params_k1();
    // A length of 0 turns the search for straight runs off, so even a rectangle goes through
    // low-pass, corner detection and curve fitting.
    p.min_line_length = 0.0;
    const FittedPath fitted = fitter::fit_path(rectangle(0, 0, 40, 20), p);
    ASSERT_TRUE(fitted.is_curves());
    expect_chained(fitted.curves);
    // Corner method: the pieces start at the (filter-fixed) corners.
    EXPECT_EQ(fitted.curves.front().p0, (Point{0, 0}));
    EXPECT_EQ(fitted.curves.back().p3, (Point{0, 0}));
}

TEST(CleanFitPath, DiscIsTwoSmoothHalvesCloseToTheCircle) {
    const std::vector<Point> disc = disc_outline(20.0, 20.0, 12.0);
    const FittedPath fitted = fitter::fit_path(disc, params_k1());
    ASSERT_TRUE(fitted.is_curves());
    expect_chained(fitted.curves);
    EXPECT_EQ(fitted.curves.back().p3, fitted.curves.front().p0);
    // Steps of 0.125 are exact in binary, so the loop reaches u = 1 and samples nine points a
    // curve, both ends included. The allowance of 1 covers the staircase of the pixel outline.
    for (const CubicCurve& c : fitted.curves)
        for (double u = 0.0; u <= 1.0; u += 0.125) EXPECT_NEAR(dist(bezier_at(c, u), {20, 20}), 12.0, 1.0);
    // No straight curve and no corner: each half leaves and enters its ends
    // along the central tangent, so the seams are smooth.
    const CubicCurve& first = fitted.curves.front();
    const CubicCurve& last = fitted.curves.back();
    // The cross product of the leaving and the arriving tangent, divided by their lengths below,
    // is the sine of the angle between them; 0 means that the outline passes the seam without a
    // kink.
    const double cross = (first.p1.x - first.p0.x) * (last.p3.y - last.p2.y) -
                         (first.p1.y - first.p0.y) * (last.p3.x - last.p2.x);
    EXPECT_NEAR(cross / (dist(first.p1, first.p0) * dist(last.p3, last.p2)), 0.0, 1e-9);
}

// --- Open chains and rings ---

mosaic::BoundarySegment segment_of(const std::vector<Point>& pts, mosaic::BoundarySegment::Kind kind) {
    mosaic::BoundarySegment s;
    s.kind = kind;
    // The cast drops fractions and cannot hold negative values, so the points must be non-negative
    // lattice coordinates.
    for (const Point& p : pts) s.points.push_back({static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)});
    return s;
}

TEST(CleanFitter, ChainWithACornerIsTwoStraightRunsMeetingExactly) {
    CleanFitter f(params_k1());
    const FittedPath fitted = f.fit_chain(
        segment_of(unit_walk({{0, 0}, {20, 0}, {20, 20}}, false), mosaic::BoundarySegment::Kind::Chain));
    ASSERT_TRUE(fitted.is_curves());
    // One curve for each side of the corner at index 20; the check of the ends below shows that
    // both use (20, 0) itself.
    ASSERT_EQ(fitted.curves.size(), 2u);
    expect_straight(fitted.curves[0], {0, 0}, {20, 0});
    expect_straight(fitted.curves[1], {20, 0}, {20, 20});
}

TEST(CleanFitter, ChainEndsStayOnTheNodesWhateverTheFilterDoes) {
    // A wavy chain with no straight run: the curve fit may move its ends,
    // the result may not.
    std::vector<Point> wave = {{3, 5}};
    // Integer division makes y change every third point: 5 for i = 1 and 2, 6 for 3 to 5, 5 again
    // for 6 to 8. The chain ends at (33, 5).
    for (int i = 1; i <= 30; ++i) wave.push_back({3.0 + i, 5.0 + (i / 3 % 2)});
    // Each point is already one step from the last, diagonally where y changes, so the walk adds
    // none; it only ensures a unit-step path.
    std::vector<Point> lattice = unit_walk(wave, false);
    CleanFitter f(params_k1());
    const FittedPath fitted = f.fit_chain(segment_of(lattice, mosaic::BoundarySegment::Kind::Chain));
    ASSERT_TRUE(fitted.is_curves());
    expect_chained(fitted.curves);
    // Compared exactly with the input ends, since other segments meet the chain at these nodes.
    EXPECT_EQ(fitted.curves.front().p0, lattice.front());
    EXPECT_EQ(fitted.curves.back().p3, lattice.back());
}

struct ShortCase {
    std::string name;
    std::vector<Point> points;
    bool ring;
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortSegments : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortSegments, ComeBackUnchangedAsPolylines) {
    const ShortCase& c = GetParam();
    CleanFitter f(params_k1());
    const auto kind = c.ring ? mosaic::BoundarySegment::Kind::Ring : mosaic::BoundarySegment::Kind::Chain;
    const mosaic::BoundarySegment s = segment_of(c.points, kind);
    // Nothing is smoothed or dropped on this path, so the polyline equals the input point for
    // point.
    EXPECT_EQ(c.ring ? f.fit_ring(s) : f.fit_chain(s), FittedPath::polyline(c.points));
}

// The ring cases include their repeated start, so the ring of four has three distinct points and
// the one-pixel ring four. Empty and one-point chains must pass through as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortSegments,
    testing::Values(ShortCase{"empty chain", {}, false}, ShortCase{"one point chain", {{4, 4}}, false},
                    ShortCase{"chain of three", {{0, 0}, {1, 0}, {2, 0}}, false},
                    ShortCase{"ring of four", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, true},
                    ShortCase{"one pixel ring", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(CleanFitter, RingIsFittedAsAClosedOutline) {
    CleanFitter f(params_k1());
    const std::vector<Point> rect = rectangle(2, 3, 42, 23);
    // The ring carries its repeated start into the fit, and the result must equal that of fit_path
    // on the same outline, bit for bit.
    EXPECT_EQ(f.fit_ring(segment_of(rect, mosaic::BoundarySegment::Kind::Ring)),
              fitter::fit_path(rect, params_k1()));
}

TEST(CleanFitter, ReportsItsKindAndParameters) {
    CleanFitParams p = params_k1();
    // The fourth value is the corner angle set by params_k1; the others are the defaults of
    // CleanFitParams. Both fitters report the same list and differ only in the kind, so a change
    // to a default or to the order shows up here.
    EXPECT_EQ(CleanFitter(p).info(), (StageInfo{"CleanFitter", {6, 1.0, 4, kRad60, 1.0, 8.0, 1.25}}));
    EXPECT_EQ(ClusterCleanFitter(p).info(),
              (StageInfo{"ClusterCleanFitter", {6, 1.0, 4, kRad60, 1.0, 8.0, 1.25}}));
}

}  // namespace
