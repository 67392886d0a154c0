/*
 * Checks three passes that edit an ir::Document in place: rounding path coordinates, removing
 * redundant line points, and scaling the whole drawing. The tests build small documents by hand or
 * from random numbers, call apply, and compare the result with exact expected values. RoundPass is
 * also compared bit for bit with a plain std::round formula. The CollinearPass cases place one
 * subpath between two fixed ones, so that a removed subpath is visible, and the RescalePass cases
 * cover sizes and factors at the limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "editable/collinear_pass.h"
#include "editable/rescale_pass.h"
#include "editable/round_pass.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::CollinearPass;
using editable::RescalePass;
using editable::RoundPass;

namespace {

using Seg = ir::Segment;

// The paint is a parameter so that a test can tag shapes by colour and recognise the survivors. No
// primitive is set; tests that need one assign it afterwards.
ir::Shape shape_of(std::vector<ir::Subpath> subpaths, Rgba c = {255, 0, 0, 255}) {
    ir::Shape s;
    s.subpaths = std::move(subpaths);
    s.paint = Paint::solid(c);
    return s;
}

ir::Document one_subpath(ir::Subpath sub) {
    ir::Document d;
    d.shapes.push_back(shape_of({std::move(sub)}));
    return d;
}

// --- RoundPass ---

struct RoundCase {
    uint32_t decimals;
    double in;
    // Compared with exact equality, so it has to be the double that the division by the power of
    // ten yields, not merely a close value.
    double out;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the same namespace as
// RoundCase.
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.in << " to " << c.decimals << " decimals";
}

class RoundValues : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundValues, RoundsHalfAwayFromZero) {
    const RoundCase c = GetParam();
    // The value is used with both signs, in the end points and in both cubic controls, so one case
    // covers the symmetry around zero and the coordinate fields of both segment kinds.
    ir::Document d =
        one_subpath({Seg::move_to({c.in, -c.in}), Seg::cubic_to({c.in, c.in}, {c.in, c.in}, {c.in, c.in})});
    RoundPass(c.decimals).apply(d);
    const ir::Subpath& s = d.shapes[0].subpaths[0];
    EXPECT_EQ(s[0].p.x, c.out);
    EXPECT_EQ(s[0].p.y, -c.out);
    EXPECT_EQ(s[1].c1, (Point{c.out, c.out}));
    EXPECT_EQ(s[1].c2, (Point{c.out, c.out}));
    EXPECT_EQ(s[1].p, (Point{c.out, c.out}));
}

// 0.125 times 100 is exactly 12.5, a tie that goes away from zero to 13 and gives 0.13. 1.005 has
// no exact double and scales to just below 100.5, so it goes down to 100 and gives 1.0.
INSTANTIATE_TEST_SUITE_P(Cases, RoundValues,
                         testing::Values(RoundCase{2, 0.125, 0.13}, RoundCase{2, -0.125, -0.13},
                                         RoundCase{2, 1.005, 1.0},  // 100.49999999999999
                                         RoundCase{0, 2.5, 3.0}, RoundCase{0, -2.5, -3.0},
                                         RoundCase{3, 12.3456, 12.346},
                                         // 10^309 is infinite: coordinates stay as they are
                                         RoundCase{309, 0.1, 0.1}, RoundCase{4000000000u, 1.25, 1.25},
                                         // 1e306 * 10^5 overflows: left unrounded, not NaN
                                         RoundCase{5, 1e306, 1e306}));

// With one decimal, a rounded primitive or gradient would show at once: 1.234 would become 1.2 and
// 0.333 would become 0.3. The document has no subpaths, so nothing in it may change.
TEST(RoundPass, TouchesOnlyPathCoordinates) {
    ir::Document d;
    ir::Shape circle = shape_of({});
    circle.primitive = ir::Primitive::circle(1.234, 2.345, 3.456);
    d.shapes.push_back(circle);
    d.gradients.push_back(Gradient::linear({{0.333, {1, 2, 3, 4}}}, 0.111, 0.222, 0.333, 0.444));
    d.width = 7;
    d.height = 9;
    const ir::Document before = d;
    RoundPass(1).apply(d);
    EXPECT_EQ(d, before);
    EXPECT_EQ(RoundPass(2).info(), (StageInfo{"RoundPass", {2.0}}));
}

// Every coordinate ends as std::round(v * 10^d) / 10^d, bit for bit: ties
// either way, the sign of zero, values near and past 2^52 once scaled.
TEST(RoundPass, MatchesTheLibraryRoundBitForBit) {
    // The fixed seed repeats the same sequence from run to run, so a failing value can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Each value comes from one of five sources chosen to hit a hard spot of rounding. Results 4
    // and 5 of the modulo share the default, so about a third of the draws are ordinary
    // coordinates.
    const auto draw = [&]() {
        switch (rng() % 6) {
            case 0:
                // These are k / 200 for k from -10000 to 10000. At two decimals they scale to
                // about k / 2, so odd k land on or next to a tie: k = 25 gives 0.125, then 12.5.
                return (static_cast<double>(rng() % 20001) - 10000.0) / 200.0;  // halves and quarters
            case 1:
                // With up to two decimals the scaled size stays below 0.1, so a negative input
                // must give -0.0 and a positive one 0.0.
                return unit(rng) * 1e-3;  // rounds to a signed zero
            case 2:
                // From 2^52 on, doubles have no fractional bits. Scaling by more decimals pushes
                // many of these values past that point, where adding a half before truncating
                // could alter an already whole number.
                return unit(rng) * 4503599627370496.0;  // around 2^52
            case 3:
                // One representable step below or above a tie. The double just under 0.5 must
                // round to 0, but adding 0.5 to it in floating point already gives 1.
                return std::nextafter(static_cast<double>(rng() % 100) + 0.5, rng() % 2 ? 0.0 : 1e9);
            default:
                return unit(rng) * 5000.0;
        }
    };
    for (const uint32_t decimals : {0u, 1u, 2u, 3u, 8u}) {
        ir::Subpath sub;
        // Lines and cubics alternate, starting with a line, so both kinds are tested for each
        // number of decimals.
        for (int i = 0; i < 2000; ++i)
            sub.push_back(i % 2 ? Seg::cubic_to({draw(), draw()}, {draw(), draw()}, {draw(), draw()})
                                : Seg::line_to({draw(), draw()}));
        // The helper receives a copy, which leaves sub as the unrounded input for the comparison
        // below.
        ir::Document d = one_subpath(sub);
        RoundPass(decimals).apply(d);
        const double factor = std::pow(10.0, decimals);
        // The reference result. When scaling overflows, the input is expected back unchanged,
        // since dividing infinity by the factor would lose the coordinate.
        const auto expected = [&](double v) {
            const double scaled = v * factor;
            return std::isfinite(scaled) ? std::round(scaled) / factor : v;
        };
        // Comparing bytes tells -0.0 from 0.0, which the == operator treats as equal.
        const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        const ir::Subpath& out = d.shapes[0].subpaths[0];
        for (size_t i = 0; i < sub.size(); ++i) {
            const bool cubic = sub[i].kind == Seg::Kind::CubicTo;
            // The end point always; the controls of cubics only.
            const std::pair<Point, Point> points[] = {
                {sub[i].p, out[i].p}, {sub[i].c1, out[i].c1}, {sub[i].c2, out[i].c2}};
            for (size_t k = 0; k < 3; ++k) {
                const auto& [in, got] = points[k];
                // Index 0 is the end point, rounded for both kinds. The controls of a line are
                // expected to keep their input bits.
                const bool rounded = k == 0 || cubic;
                const double x = rounded ? expected(in.x) : in.x, y = rounded ? expected(in.y) : in.y;
                ASSERT_TRUE(same(got.x, x)) << decimals << " " << in.x << " -> " << got.x;
                ASSERT_TRUE(same(got.y, y)) << decimals << " " << in.y << " -> " << got.y;
            }
        }
    }
}

// --- CollinearPass ---

struct CollinearCase {
    const char* name;
    ir::Subpath in;
    ir::Subpath out;  // empty: the subpath is removed
};

// Prints the case name in place of gtest's default dump of the parameter, and needs the same
// namespace as CollinearCase to be found.
void PrintTo(const CollinearCase& c, std::ostream* os) {
    *os << c.name;
}

class Collinear : public testing::TestWithParam<CollinearCase> {};

TEST_P(Collinear, RebuildsTheSubpath) {
    ir::Document d;
    // The case's subpath sits between two plain squares so removal is visible.
    const ir::Subpath square{Seg::move_to({0, 0}), Seg::line_to({1, 0}), Seg::line_to({1, 1}), Seg::close()};
    // The neighbours have real corners and pass through unchanged. They also keep the shape alive
    // when the middle subpath is removed, so the shape count stays at 1 in all cases.
    d.shapes.push_back(shape_of({square, GetParam().in, square}));
    CollinearPass().apply(d);
    ASSERT_EQ(d.shapes.size(), 1u);
    std::vector<ir::Subpath> expected{square};
    if (!GetParam().out.empty()) expected.push_back(GetParam().out);
    expected.push_back(square);
    EXPECT_EQ(d.shapes[0].subpaths, expected);
}

// All three lie on the line y = x with B halfway, so dropping or keeping B shows whether a run was
// merged.
const Point A{0, 0}, B{5, 5}, C{10, 10};

// A line ending within about a millionth of the current point is dropped. Otherwise the previous
// line end is replaced when it lies close to the line from the run's start to the new point:
// 0.00009 off is merged, 0.0002 is kept. That line counts as endless, so going to C and back to B
// leaves just a line to B. The repeat test looks at the incoming point only, which is why the
// spike leaves a zero-length line. A cubic ends a run, and the next one starts at its end point.
INSTANTIATE_TEST_SUITE_P(
    Cases, Collinear,
    testing::Values(
        CollinearCase{"MoveOnlyRemoved", {Seg::move_to(A)}, {}},
        CollinearCase{"MoveAndCloseRemoved", {Seg::move_to(A), Seg::close()}, {}},
        CollinearCase{"LineBackToMoveDroppedLeavingNothing",
                      {Seg::move_to(A), Seg::line_to({1e-7, -1e-7}), Seg::close()},
                      {}},
        CollinearCase{"RepeatedPointDropped",
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::line_to({5, 5e-7}), Seg::line_to({5, 5})},
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::line_to({5, 5})}},
        CollinearCase{"MiddlePointOnLineMerged",
                      {Seg::move_to(A), Seg::line_to(B), Seg::line_to(C), Seg::close()},
                      {Seg::move_to(A), Seg::line_to(C), Seg::close()}},
        CollinearCase{"LongRunMergesIntoOneLine",
                      {Seg::move_to(A), Seg::line_to({1, 0}), Seg::line_to({2, 0}), Seg::line_to({3, 0})},
                      {Seg::move_to(A), Seg::line_to({3, 0})}},
        CollinearCase{"DoublingBackMerged",
                      {Seg::move_to(A), Seg::line_to(C), Seg::line_to(B)},
                      {Seg::move_to(A), Seg::line_to(B)}},
        CollinearCase{"SpikeBecomesZeroLengthLine",
                      {Seg::move_to(A), Seg::line_to(B), Seg::line_to(A)},
                      {Seg::move_to(A), Seg::line_to(A)}},
        CollinearCase{"CornerKept",
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::line_to({5, 5}), Seg::close()},
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::line_to({5, 5}), Seg::close()}},
        CollinearCase{"WithinTenThousandthMerged",
                      {Seg::move_to(A), Seg::line_to({5, 0.00009}), Seg::line_to({10, 0})},
                      {Seg::move_to(A), Seg::line_to({10, 0})}},
        CollinearCase{"BeyondTenThousandthKept",
                      {Seg::move_to(A), Seg::line_to({5, 0.0002}), Seg::line_to({10, 0})},
                      {Seg::move_to(A), Seg::line_to({5, 0.0002}), Seg::line_to({10, 0})}},
        // Only the last point is tested: (1, 0) was dropped and lies
        // 0.00011 from the final line to (3, 0.00034), (1.5, 0.00009) 0.00008.
        CollinearCase{
            "DroppedPointsNotRetested",
            {Seg::move_to(A), Seg::line_to({1, 0}), Seg::line_to({1.5, 0.00009}), Seg::line_to({3, 0.00034})},
            {Seg::move_to(A), Seg::line_to({3, 0.00034})}},
        CollinearCase{"LineAfterCubicNotMergedIntoIt",
                      {Seg::move_to(A), Seg::cubic_to({1, 0}, {2, 0}, {3, 0}), Seg::line_to({4, 0}),
                       Seg::line_to({5, 0})},
                      {Seg::move_to(A), Seg::cubic_to({1, 0}, {2, 0}, {3, 0}), Seg::line_to({5, 0})}},
        CollinearCase{"CubicOnlySubpathStays",
                      {Seg::move_to(A), Seg::cubic_to(A, A, A)},
                      {Seg::move_to(A), Seg::cubic_to(A, A, A)}},
        CollinearCase{"NoMoveComparesWithOrigin",
                      {Seg::line_to({0, 5e-7}), Seg::line_to({0, 5})},
                      {Seg::line_to({0, 5})}},
        // After a close the current point stays where the run ended.
        CollinearCase{"CloseKeepsCurrentPoint",
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::close(), Seg::line_to({5, 0})},
                      {Seg::move_to(A), Seg::line_to({5, 0}), Seg::close()}}),
    [](const testing::TestParamInfo<CollinearCase>& info) { return info.param.name; });

// The red channel, 1 to 7, identifies the shapes. Shape 2 loses both subpaths in the pass, 3
// starts without any, and 5 and 6 have a primitive but no subpath left.
TEST(CollinearPass, ShapesLeftWithoutSubpathsDisappear) {
    ir::Document d;
    const ir::Subpath line{Seg::move_to(A), Seg::line_to(B)};
    d.shapes.push_back(shape_of({line}, {1, 0, 0, 255}));
    d.shapes.push_back(shape_of({{Seg::move_to(A)}, {Seg::move_to(B), Seg::close()}}, {2, 0, 0, 255}));
    d.shapes.push_back(shape_of({}, {3, 0, 0, 255}));
    d.shapes.push_back(shape_of({line}, {4, 0, 0, 255}));
    // A primitive does not keep a shape whose subpaths are all gone.
    ir::Shape emptied = shape_of({{Seg::move_to(A), Seg::close()}}, {5, 0, 0, 255});
    emptied.primitive = ir::Primitive::circle(1, 1, 1);
    d.shapes.push_back(emptied);
    ir::Shape bare = shape_of({}, {6, 0, 0, 255});
    bare.primitive = ir::Primitive::rect(0, 0, 2, 2, 0);
    d.shapes.push_back(bare);
    ir::Shape circle = shape_of({line}, {7, 0, 0, 255});
    circle.primitive = ir::Primitive::circle(1, 1, 1);
    d.shapes.push_back(circle);
    CollinearPass().apply(d);
    // Shapes 1, 4 and 7 remain in their old order. Shape 7 still has a drawable line, so its
    // primitive must survive untouched.
    ASSERT_EQ(d.shapes.size(), 3u);
    EXPECT_EQ(d.shapes[0].paint.color.r, 1);
    EXPECT_EQ(d.shapes[1].paint.color.r, 4);
    EXPECT_EQ(d.shapes[2].paint.color.r, 7);
    EXPECT_EQ(d.shapes[2].primitive, circle.primitive);
    EXPECT_EQ(CollinearPass().info(), (StageInfo{"CollinearPass", {}}));
}

// --- RescalePass ---

TEST(RescalePass, ScalesGeometryAndSize) {
    ir::Document d;
    d.width = 1;
    d.height = 3;
    d.shapes.push_back(
        shape_of({{Seg::move_to({4, 8}), Seg::cubic_to({1, 2}, {3, 5}, {6, 7}), Seg::close()}}));
    ir::Shape circle = shape_of({});
    circle.primitive = ir::Primitive::circle(4, 8, 12);
    ir::Shape ellipse = shape_of({});
    ellipse.primitive = ir::Primitive::ellipse(4, 8, 12, 16);
    ir::Shape rect = shape_of({});
    rect.primitive = ir::Primitive::rect(4, 8, 12, 16, 2);
    d.shapes.insert(d.shapes.end(), {circle, ellipse, rect});
    // The stop position is relative and must not be scaled: the expected gradients reuse the same
    // stops, and a scaled 0.25 would turn into 0.0625.
    const std::vector<GradientStop> stops{{0.25, {1, 2, 3, 4}}};
    d.gradients.push_back(Gradient::linear(stops, 4, 8, 12, 16));
    d.gradients.push_back(Gradient::radial(stops, 4, 8, 12));

    RescalePass(0.25).apply(d);

    EXPECT_EQ(d.width, 1u);  // round(0.25) = 0, raised to 1
    // 3 times 0.25 is 0.75, which rounds up to 1 without needing the lower limit.
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.shapes[0].subpaths[0],
              (ir::Subpath{Seg::move_to({1, 2}), Seg::cubic_to({0.25, 0.5}, {0.75, 1.25}, {1.5, 1.75}),
                           Seg::close()}));
    EXPECT_EQ(*d.shapes[1].primitive, ir::Primitive::circle(1, 2, 3));
    EXPECT_EQ(*d.shapes[2].primitive, ir::Primitive::ellipse(1, 2, 3, 4));
    // The fifth value of the rect is a length too, so it shrinks from 2 to 0.5 along with the
    // other four.
    EXPECT_EQ(*d.shapes[3].primitive, ir::Primitive::rect(1, 2, 3, 4, 0.5));
    EXPECT_EQ(d.gradients[0], Gradient::linear(stops, 1, 2, 3, 4));
    EXPECT_EQ(d.gradients[1], Gradient::radial(stops, 1, 2, 3));
    EXPECT_EQ(RescalePass(0.25).info(), (StageInfo{"RescalePass", {0.25}}));
}

// 10 times 0.25 is exactly 2.5. Rounding halves to even would give 2 here, so the expected 3 fixes
// the direction of ties.
TEST(RescalePass, SizesRoundHalfAwayFromZero) {
    ir::Document d;
    d.width = 7;
    d.height = 10;
    RescalePass(0.25).apply(d);
    EXPECT_EQ(d.width, 2u);   // 1.75
    EXPECT_EQ(d.height, 3u);  // 2.5
}

// A factor within a tiny distance of 1 counts as no scaling; 1 + 1e-13 would otherwise alter the
// last digits of the coordinates. NaN fails all ordered comparisons, so a test for zero or less
// would not catch it.
TEST(RescalePass, OutOfRangeFactorsChangeNothing) {
    ir::Document d = one_subpath({Seg::move_to({3, 4}), Seg::line_to({5, 6})});
    d.width = 8;
    d.height = 8;
    const ir::Document before = d;
    for (double s : {1.0, 1.0 + 1e-13, 0.0, -0.5, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        // The same document goes through all the factors in turn, which works because none of them
        // may change it.
        RescalePass(s).apply(d);
        EXPECT_EQ(d, before) << s;
    }
}

// Doubling 4000000000 gives 8000000000, above the uint32_t maximum of 4294967295. Converting such
// a double directly is undefined behaviour in C++, so the size has to be limited first. The height
// is handled on its own and simply doubles to 4.
TEST(RescalePass, EnlargingSizeSaturates) {
    ir::Document d;
    d.width = 4000000000u;
    d.height = 2;
    RescalePass(2.0).apply(d);
    EXPECT_EQ(d.width, 4294967295u);
    EXPECT_EQ(d.height, 4u);
}

}  // namespace
