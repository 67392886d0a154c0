/*
 * Checks a pass that merges gradients which look alike where they are used, drops the unused ones
 * and refreshes the fallback colour of shapes that keep a gradient. Tests build a small document
 * from helper shapes and gradients, run the pass on it in place, then compare the gradient list
 * and the paint indices. Gradient paints start with a stale fallback, so a rewritten colour can be
 * told from a kept one. Hand-written cases pin down indices, directions, colour tolerance and
 * sampling positions; the last test compares the pass on random documents with a slow, literal
 * version of its rule.
 */
#include "editable/dedupe_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "editable/shape_box.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::DedupePass;

namespace {

// In radians, since the plain rule below compares it with the result of std::acos.
constexpr double kTenDegrees = 0.17453292519943295;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
// Matches no mean stop colour expected below, so finding it in a result proves that the pass kept
// the old fallback.
constexpr Rgba kStale{1, 2, 3, 4};

void dedupe(ir::Document& d) {
    DedupePass(kTenDegrees, 8.0).apply(d);
}

// Three corners are enough: the path is a triangle, but its bounding box still spans x0 to x0 +
// size and y0 to y0 + size, and the box is what decides where colours are sampled.
ir::Shape square(Paint paint, double x0 = 0, double y0 = 0, double size = 10) {
    ir::Shape s;
    s.subpaths.push_back({ir::Segment::move_to({x0, y0}), ir::Segment::line_to({x0 + size, y0}),
                          ir::Segment::line_to({x0 + size, y0 + size}), ir::Segment::close()});
    s.paint = paint;
    return s;
}

// A lone close segment carries no coordinates, so the shape has no bounding box and cannot count
// as a use of its gradient.
ir::Shape pointless(Paint paint) {
    ir::Shape s;
    s.subpaths.push_back({ir::Segment::close()});
    s.paint = paint;
    return s;
}

Gradient red_to_blue(double x1 = 0, double y1 = 0, double x2 = 10, double y2 = 0) {
    return Gradient::linear({{0.0, kRed}, {1.0, kBlue}}, x1, y1, x2, y2);
}

// Shares its axis with the default red_to_blue, so the angle check cannot separate the two and the
// colours decide.
Gradient flat(Rgba c) {
    return Gradient::linear({{0.0, c}, {1.0, c}}, 0, 0, 10, 0);
}

TEST(DedupePass, FewerThanTwoGradientsChangeNothing) {
    for (std::size_t count : {0u, 1u}) {
        ir::Document d;
        d.gradients.assign(count, red_to_blue());
        // Index 7 is out of range and the last shape has no point. With two gradients in the list
        // such paints may turn solid, but below two the pass must leave even these untouched.
        d.shapes = {square(Paint::gradient(0, kStale)), square(Paint::gradient(7, kStale)),
                    pointless(Paint::gradient(0, kStale))};
        const ir::Document before = d;
        dedupe(d);
        EXPECT_EQ(d, before) << count;
    }
}

TEST(DedupePass, IdenticalGradientsMergeIntoTheFirstUsed) {
    ir::Document d;
    d.gradients = {red_to_blue(), red_to_blue()};
    // The first shape uses gradient 1, so that one is kept and gradient 0 merges into it. Both
    // paints must end at index 0 of the new list.
    d.shapes = {square(Paint::gradient(1, kStale)), square(Paint::gradient(0, kStale), 20)};
    dedupe(d);
    ASSERT_EQ(d.gradients.size(), 1u);
    EXPECT_EQ(d.gradients[0], red_to_blue());
    // 127.5 rounds up: the fallback is the mean stop colour.
    const Paint expected = Paint::gradient(0, {128, 0, 128, 255});
    EXPECT_EQ(d.shapes[0].paint, expected);
    EXPECT_EQ(d.shapes[1].paint, expected);
}

struct MatchCase {
    const char* name;
    Gradient a, b;
    bool merge;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Match : public testing::TestWithParam<MatchCase> {};

TEST_P(Match, MergesOnlyLookAlikes) {
    ir::Document d;
    d.gradients = {GetParam().a, GetParam().b};
    // Both squares cover 0 to 10 on each axis, so the two gradients are sampled over the same box.
    // Gradient 0 is used first and is the one kept; without a merge the second shape stays at
    // index 1.
    d.shapes = {square(Paint::gradient(0, kStale)), square(Paint::gradient(1, kStale))};
    dedupe(d);
    EXPECT_EQ(d.gradients.size(), GetParam().merge ? 1u : 2u);
    EXPECT_EQ(d.shapes[1].paint.index, GetParam().merge ? 0u : 1u);
}

// Builds an axis of length 10 from the origin, turned by the given angle, so two results differ in
// direction but not in length.
Gradient rotated(double degrees, std::vector<GradientStop> stops) {
    const double r = degrees / 180.0 * std::numbers::pi;
    return Gradient::linear(std::move(stops), 0, 0, 10 * std::cos(r), 10 * std::sin(r));
}

const std::vector<GradientStop> kRedStops{{0.0, kRed}, {1.0, kRed}};

// The tolerance is inclusive: 100 against 108 and 50 against 42 differ by exactly 8 and merge,
// while 0 against 9 does not. In the first case the tilt is about 0.6 degrees and moves the ramp
// position at (5, 10) from 0.5 to about 0.51, some 2.5 colour levels. In the last case the longer
// ramp is only half way at x = 10, so red and blue are each off by 127.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Match,
    testing::Values(
        MatchCase{"SameDirectionSameColours", red_to_blue(), red_to_blue(0, 0, 10, 0.1), true},
        // Angle is checked before any colour: even single-colour gradients stay apart.
        MatchCase{"FifteenDegreesApart", rotated(0, kRedStops), rotated(15, kRedStops), false},
        MatchCase{"FiveDegreesApart", rotated(0, kRedStops), rotated(5, kRedStops), true},
        MatchCase{"OppositeDirections", red_to_blue(0, 0, 10, 0), red_to_blue(10, 0, 0, 0), false},
        MatchCase{"LinearNeverRadial", flat(kRed), Gradient::radial(kRedStops, 5, 5, 5), false},
        MatchCase{"RadialsCompareByColour", Gradient::radial(kRedStops, 5, 5, 5),
                  Gradient::radial({{0.0, kRed}}, 0, 0, 0), true},
        MatchCase{"ColourWithinTolerance", flat({100, 50, 0, 255}), flat({108, 42, 0, 0}), true},
        MatchCase{"ColourBeyondTolerance", flat({100, 50, 0, 255}), flat({100, 50, 9, 255}), false},
        MatchCase{"AlphaIgnored", flat({100, 50, 0, 255}), flat({100, 50, 0, 0}), true},
        // A zero-length direction counts as angle 0; t is 0 everywhere.
        MatchCase{"ZeroLengthDirection", red_to_blue(0, 0, 0, 0), flat(kRed), true},
        MatchCase{"DifferentRampsDiffer", red_to_blue(), red_to_blue(0, 0, 20, 0), false}),
    [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(DedupePass, NewListFollowsFirstUseAndDropsUnused) {
    const Gradient a = red_to_blue();
    const Gradient b = flat({0, 255, 0, 255});
    const Gradient c = Gradient::radial(kRedStops, 5, 5, 5);
    ir::Document d;
    d.gradients = {a, b, c};
    // Use order is 2, then 0, and gradient 1 has no user. The new list is therefore c, a: old
    // index 2 becomes 0 and old index 0 becomes 1.
    d.shapes = {square(Paint::gradient(2, kStale)), square(Paint::gradient(0, kStale))};
    dedupe(d);
    EXPECT_EQ(d.gradients, (std::vector<Gradient>{c, a}));
    EXPECT_EQ(d.shapes[0].paint, Paint::gradient(0, kRed));
    EXPECT_EQ(d.shapes[1].paint, Paint::gradient(1, {128, 0, 128, 255}));
}

TEST(DedupePass, UnusableIndicesBecomeSolidFallback) {
    ir::Document d;
    d.gradients = {red_to_blue(), flat(kRed)};
    d.shapes = {square(Paint::gradient(5, kStale)),     // out of range
                pointless(Paint::gradient(1, kStale)),  // no point, and nobody else uses 1
                pointless(Paint::gradient(0, kStale)),  // no point, but shape 3 uses 0
                square(Paint::gradient(0, kStale))};
    dedupe(d);
    // With no gradient left to point to, the paint falls back to the colour it already carried,
    // not to a newly computed mean.
    EXPECT_EQ(d.shapes[0].paint, Paint::solid(kStale));
    EXPECT_EQ(d.shapes[1].paint, Paint::solid(kStale));
    // A shape without points does not keep a gradient alive, but it is still remapped, and its
    // fallback refreshed, when another shape keeps that gradient.
    EXPECT_EQ(d.shapes[2].paint, Paint::gradient(0, {128, 0, 128, 255}));
    EXPECT_EQ(d.shapes[3].paint, Paint::gradient(0, {128, 0, 128, 255}));
    EXPECT_EQ(d.gradients, std::vector<Gradient>{red_to_blue()});
}

TEST(DedupePass, NoCountingShapeEmptiesTheList) {
    ir::Document d;
    d.gradients = {red_to_blue(), flat(kRed)};
    // The solid square has a box but no gradient, and the gradient shape has no box, so neither
    // counts as a use.
    d.shapes = {pointless(Paint::gradient(0, kStale)), square(Paint::solid(kBlue))};
    dedupe(d);
    EXPECT_TRUE(d.gradients.empty());
    EXPECT_EQ(d.shapes[0].paint, Paint::solid(kStale));
    EXPECT_EQ(d.shapes[1].paint, Paint::solid(kBlue));
}

TEST(DedupePass, GradientWithoutStopsGetsAllZeroFallback) {
    ir::Document d;
    // The second gradient has no user; it is there because a list of one would be left unchanged.
    // With no stops there is nothing to average, and the expected fallback is zero in all four
    // channels, alpha included.
    d.gradients = {Gradient::linear({}, 0, 0, 1, 0), Gradient::radial({}, 0, 0, 1)};
    d.shapes = {square(Paint::gradient(0, kStale))};
    dedupe(d);
    EXPECT_EQ(d.shapes[0].paint, Paint::gradient(0, Rgba{0, 0, 0, 0}));
}

// Samples cover both usage boxes: the gradients agree left of x = 10 and
// differ on the right, where only the second one is used.
TEST(DedupePass, SamplesTheUsageBoxesOfBothGradients) {
    const Gradient left = Gradient::linear({{0.0, kRed}, {0.5, kRed}, {1.0, kRed}}, 0, 0, 20, 0);
    const Gradient split = Gradient::linear({{0.0, kRed}, {0.5, kRed}, {1.0, kBlue}}, 0, 0, 20, 0);
    // The axis is 20 long, so x = 10 lies at 0.5, where both gradients are still red. With x0 = 0
    // no sample passes that point and they merge. With x0 = 10 the second box reaches x = 20,
    // where one is red and the other blue.
    for (const double x0 : {0.0, 10.0}) {
        ir::Document d;
        d.gradients = {left, split};
        d.shapes = {square(Paint::gradient(0, kStale), 0), square(Paint::gradient(1, kStale), x0)};
        dedupe(d);
        EXPECT_EQ(d.gradients.size(), x0 == 0.0 ? 1u : 2u) << x0;
    }
}

TEST(DedupePass, ColourAtAPoint) {
    const Gradient g = Gradient::linear({{0.0, {0, 0, 0, 255}}, {1.0, {200, 100, 0, 255}}}, 0, 0, 10, 0);
    // The axis is horizontal, so y = 7 has no influence: the position is 2.5 / 10 = 0.25, giving
    // 200 * 0.25 = 50 and 100 * 0.25 = 25.
    const editable::Rgb mid = editable::gradient_color_at(g, {2.5, 7});
    EXPECT_DOUBLE_EQ(mid.r, 50.0);
    EXPECT_DOUBLE_EQ(mid.g, 25.0);
    // The position would be -0.5; it is held at the first stop, not extrapolated to a negative
    // colour.
    const editable::Rgb beyond = editable::gradient_color_at(g, {-5, 0});
    EXPECT_EQ(beyond.r, 0.0);
    // A radius below 1e-9 puts every point at the last stop.
    const editable::Rgb radial =
        editable::gradient_color_at(Gradient::radial({{0.0, kRed}, {1.0, kBlue}}, 0, 0, 0), {0, 0});
    EXPECT_EQ(radial.b, 255.0);
    // Equal offsets do not divide by zero.
    const Gradient step =
        Gradient::linear({{0.0, kRed}, {0.5, kRed}, {0.5, kBlue}, {1.0, kBlue}}, 0, 0, 1, 0);
    // Exactly on a doubled offset the later stop wins, hence blue.
    EXPECT_EQ(editable::gradient_color_at(step, {0.5, 0}).b, 255.0);
    // A point that is not a number gives no colour, so nothing matches.
    EXPECT_TRUE(std::isnan(editable::gradient_color_at(g, {std::nan(""), 0}).r));
}

TEST(DedupePass, Info) {
    EXPECT_EQ(DedupePass(kTenDegrees, 8.0).info(), (StageInfo{"DedupePass", {kTenDegrees, 8.0}}));
}

// Which gradient each used gradient is merged into, by the rule written
// plainly: the first earlier kept gradient of the same kind, direction
// within the angle and colours within the tolerance at the nine points of
// both usage boxes.
std::vector<int> representatives_plainly(const ir::Document& d, double max_angle, double tolerance) {
    // -1 marks a gradient without a representative; it stays for those that no counting shape
    // uses.
    std::vector<int> rep(d.gradients.size(), -1);
    std::vector<std::optional<editable::Box>> box(d.gradients.size());
    std::vector<uint32_t> order;
    for (const ir::Shape& s : d.shapes) {
        const auto b = editable::shape_box(s);
        if (!s.paint.is_gradient() || s.paint.index >= d.gradients.size() || !b) continue;
        // The usage box is the union of the boxes of the shapes using this gradient, and the first
        // such shape fixes its place in the order.
        auto& u = box[s.paint.index];
        if (!u) {
            u = b;
            order.push_back(s.paint.index);
        } else
            u->merge(*b);
    }
    const auto points = [](const editable::Box& b) {
        const double xs[] = {b.min_x, (b.min_x + b.max_x) / 2, b.max_x};
        const double ys[] = {b.min_y, (b.min_y + b.max_y) / 2, b.max_y};
        std::vector<Point> p;
        for (double y : ys)
            for (double x : xs) p.push_back({x, y});
        return p;
    };
    // Holds representatives only. A merged gradient is never compared with later ones, so likeness
    // does not chain: if B merges into A, then C must match A itself, not B.
    std::vector<uint32_t> kept;
    for (uint32_t g : order) {
        const Gradient& b = d.gradients[g];
        for (uint32_t k : kept) {
            const Gradient& a = d.gradients[k];
            if (a.kind != b.kind) continue;
            if (a.kind == Gradient::Kind::Linear) {
                const double ax = a.x2 - a.x1, ay = a.y2 - a.y1, bx = b.x2 - b.x1, by = b.y2 - b.y1;
                // The cosine of the angle between the axes. Rounding can push it slightly past 1,
                // where acos gives NaN, hence the clamp. The random test's linear axes are at
                // least 10 wide, so neither length is zero.
                const double q = (ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by));
                if (std::acos(std::clamp(q, -1.0, 1.0)) > max_angle) continue;
            }
            bool same = true;
            // Both gradients are evaluated over both boxes, because after a merge the kept one
            // also has to paint the other's shapes.
            for (uint32_t owner : {k, g})
                for (const Point& p : points(*box[owner])) {
                    const editable::Rgb ca = editable::gradient_color_at(a, p),
                                        cb = editable::gradient_color_at(b, p);
                    same = same && std::fabs(ca.r - cb.r) <= tolerance &&
                           std::fabs(ca.g - cb.g) <= tolerance && std::fabs(ca.b - cb.b) <= tolerance;
                }
            if (same) {
                rep[g] = static_cast<int>(k);
                // The first match wins, even if a later kept gradient would be closer.
                break;
            }
        }
        if (rep[g] < 0) {
            rep[g] = static_cast<int>(g);
            kept.push_back(g);
        }
    }
    return rep;
}

TEST(DedupePass, MatchesPlainRuleOnRandomGradients) {
    std::mt19937 rng(5);
    // The third and fourth colours lie within 8 per channel of red and blue, by at most 5 and 6,
    // so different stop lists can still merge.
    const Rgba palette[] = {kRed, kBlue, {250, 4, 3, 255}, {6, 2, 250, 255}, {128, 128, 128, 255}};
    // Every other round: colours a few steps apart around one grey, so that
    // near matches fall on both sides of the tolerance, and now and then
    // stops out of order.
    const auto near_grey = [&] {
        const auto c = [&] { return static_cast<uint8_t>(96 + rng() % 24); };
        return Rgba{c(), c(), c(), 255};
    };
    for (int round = 0; round < 600; ++round) {
        ir::Document d;
        const bool greys = round % 2 == 1;
        const auto colour = [&] { return greys ? near_grey() : palette[rng() % 5]; };
        // At least two, since the pass does nothing with fewer.
        const int n = 2 + static_cast<int>(rng() % (greys ? 60 : 30));
        for (int i = 0; i < n; ++i) {
            // 1.2 puts the middle stop after the last one at 1.0, which makes the offsets
            // unordered.
            const double middle = greys && rng() % 8 == 0 ? 1.2 : 0.4 + 0.1 * (rng() % 3);
            std::vector<GradientStop> stops{{0.0, colour()}, {middle, colour()}, {1.0, colour()}};
            const double x = rng() % 20, y = rng() % 20;
            // Linear axes run 10 to 12 across and 0 to 2 down, so directions differ by up to about
            // 11.3 degrees and fall on both sides of the ten-degree limit.
            d.gradients.push_back(rng() % 2 ? Gradient::linear(stops, x, y, x + 10 + rng() % 3, y + rng() % 3)
                                            : Gradient::radial(stops, x, y, 5 + rng() % 10));
        }
        for (int i = 0; i < 2 * n; ++i)
            d.shapes.push_back(square(Paint::gradient(static_cast<uint32_t>(rng() % n), kStale), rng() % 30,
                                      rng() % 30, 1 + rng() % 15));
        // Must run before dedupe, which rewrites the document in place.
        const std::vector<int> rep = representatives_plainly(d, kTenDegrees, 8.0);
        const ir::Document before = d;
        dedupe(d);
        for (std::size_t i = 0; i < d.shapes.size(); ++i) {
            const uint32_t original = before.shapes[i].paint.index;
            // Compares gradients by value because the pass renumbers them. The lookup in rep
            // cannot hit -1: each shape here is a square with points and a valid index.
            ASSERT_EQ(d.gradients[d.shapes[i].paint.index], before.gradients[rep[original]])
                << "round " << round << " shape " << i;
        }
    }
}

}  // namespace
