/*
 * Checks how shapes of equal paint are merged into one shape, and how box minima and maxima are
 * taken. Small layouts with known answers go through a helper that runs the pass on a fresh
 * document and are compared with the expected list, order included. A merged shape stands where
 * its last member stood, so the expected lists often begin with a later input shape. Random
 * layouts are then compared with a slow, direct statement of the same rule. The last test is
 * separate and compares the inline box helpers with the standard library.
 */
#include "editable/group_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "editable/shape_box.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::GroupPass;

namespace {

constexpr Rgba kSolidRed{255, 0, 0, 255};
constexpr Rgba kSolidBlue{0, 0, 255, 255};

// A closed square; x0 tags the shape so results can be told apart.
ir::Subpath square_at(double x0, double y0 = 0, double size = 10) {
    // The points span x0 to x0 + size and y0 to y0 + size, the box the overlap cases reckon with:
    // square_at(5) covers x from 5 to 15.
    return {ir::Segment::move_to({x0, y0}), ir::Segment::line_to({x0 + size, y0}),
            ir::Segment::line_to({x0 + size, y0 + size}), ir::Segment::close()};
}

ir::Shape shape(Paint p, double x0, double y0 = 0, double size = 10) {
    ir::Shape s;
    s.subpaths.push_back(square_at(x0, y0, size));
    s.paint = p;
    return s;
}

const Paint kR = Paint::solid(kSolidRed);
const Paint kB = Paint::solid(kSolidBlue);

// The document holds nothing but these shapes, and apply changes it in place, so the result is
// read back from the same document.
std::vector<ir::Shape> grouped(uint8_t overlap_check, std::vector<ir::Shape> shapes) {
    ir::Document d;
    d.shapes = std::move(shapes);
    GroupPass(overlap_check).apply(d);
    return d.shapes;
}

// Builds the expected result of a merge: only paint and subpaths are set, and the subpaths must be
// listed in the input order of the members.
ir::Shape merged(Paint p, std::vector<ir::Subpath> subpaths) {
    ir::Shape s;
    s.paint = p;
    s.subpaths = std::move(subpaths);
    return s;
}

// Blue covers x 5 to 15 and cuts into the first red at 0 to 10, so that group closes before the
// red at 100 could join it.
TEST(GroupPass, OverlappingOtherFillKeepsOrder) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in), in);
}

// Red ends at x = 10 and blue begins there: a shared edge is enough to close the group.
TEST(GroupPass, TouchingEdgesCountAsOverlap) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 10), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in), in);
}

// The reds at index 0 and 2 form one group placed at index 2, so blue at index 1 now comes first.
TEST(GroupPass, DisjointOtherFillLetsGroupMoveLater) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 50), shape(kR, 100)};
    EXPECT_EQ(grouped(1, in),
              (std::vector<ir::Shape>{shape(kB, 50), merged(kR, {square_at(0), square_at(100)})}));
}

// Blue at 5 overlaps red at 0 but is ignored here. Red's last member is at index 2 and blue's at
// index 3, which puts red first.
TEST(GroupPass, WithoutOverlapCheckEveryFillBecomesOneShape) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100), shape(kB, 200)};
    EXPECT_EQ(grouped(0, in), (std::vector<ir::Shape>{merged(kR, {square_at(0), square_at(100)}),
                                                      merged(kB, {square_at(5), square_at(200)})}));
}

TEST(GroupPass, ClosedGroupIsFollowedByANewOne) {
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kB, 5), shape(kR, 100), shape(kR, 200)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(kR, 0), shape(kB, 5),
                                                      merged(kR, {square_at(100), square_at(200)})}));
}

TEST(GroupPass, UnionBoxAloneDoesNotClose) {
    // Blue lies inside the union of the red boxes but touches neither.
    const std::vector<ir::Shape> in{shape(kR, 0), shape(kR, 100), shape(kB, 50, 0, 5), shape(kR, 200)};
    EXPECT_EQ(grouped(1, in),
              (std::vector<ir::Shape>{shape(kB, 50, 0, 5),
                                      merged(kR, {square_at(0), square_at(100), square_at(200)})}));
}

// A lone close segment gives no coordinates, so there is no box to overlap with, and the two reds
// merge across it at index 2.
TEST(GroupPass, ShapeWithoutPointsNeverCloses) {
    ir::Shape empty;
    empty.paint = kB;
    empty.subpaths.push_back({ir::Segment::close()});
    const std::vector<ir::Shape> in{shape(kR, 0), empty, shape(kR, 5)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{empty, merged(kR, {square_at(0), square_at(5)})}));
}

TEST(GroupPass, PrimitivesStayAloneButStillClose) {
    ir::Shape circle = shape(kR, 0);
    circle.primitive = ir::Primitive::circle(5, 5, 5);
    ir::Shape blue_circle = shape(kB, 100);
    blue_circle.primitive = ir::Primitive::circle(105, 5, 5);
    // The red circle is never merged; the blue circle overlaps the second
    // red group and closes it, so the last red starts a third group.
    const std::vector<ir::Shape> in{shape(kR, 50), circle, shape(kR, 100), blue_circle, shape(kR, 60)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{circle, merged(kR, {square_at(50), square_at(100)}),
                                                      blue_circle, shape(kR, 60)}));
}

// No two boxes meet here, so only the keys decide. The solid red stays apart from g1 although g1's
// fallback is the same red.
TEST(GroupPass, GradientKeysNeedSameIndexAndFallback) {
    const Paint g1 = Paint::gradient(0, kSolidRed);
    const Paint g2 = Paint::gradient(0, kSolidBlue);
    const Paint g3 = Paint::gradient(1, kSolidRed);
    const std::vector<ir::Shape> in{shape(g1, 0), shape(g2, 20), shape(g3, 40), shape(kR, 60), shape(g1, 80)};
    EXPECT_EQ(grouped(1, in), (std::vector<ir::Shape>{shape(g2, 20), shape(g3, 40), shape(kR, 60),
                                                      merged(g1, {square_at(0), square_at(80)})}));
}

// The overlap check is off, so nothing but the differing alpha can keep these two apart.
TEST(GroupPass, SolidKeysCompareAlpha) {
    const Paint faint = Paint::solid({255, 0, 0, 10});
    const std::vector<ir::Shape> in{shape(kR, 0), shape(faint, 20)};
    EXPECT_EQ(grouped(0, in), in);
}

TEST(GroupPass, SingleShapeUnchanged) {
    ir::Shape s = shape(kR, 0);
    s.primitive = ir::Primitive::rect(0, 0, 10, 10, 0);
    EXPECT_EQ(grouped(1, {s}), std::vector<ir::Shape>{s});
    EXPECT_EQ(GroupPass(1).info(), (StageInfo{"GroupPass", {1.0}}));
    EXPECT_EQ(GroupPass(0).info(), (StageInfo{"GroupPass", {0.0}}));
}

// The rule written plainly, every shape against every member of every open
// group, to check the indexed pass on many random layouts.
std::vector<ir::Shape> grouped_plainly(std::vector<ir::Shape> shapes) {
    struct G {
        Paint key;
        std::vector<std::size_t> members;
        bool open = true;
    };
    const auto box = [](const ir::Shape& s) { return editable::shape_box(s); };
    std::vector<G> groups;
    // Each item pairs an input position with a group index, or with nothing for a primitive that
    // is output alone.
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> items;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto b = box(shapes[i]);
        // Closing comes before joining and before the early exit for primitives, so a primitive
        // closes groups too, though it joins none.
        for (G& g : groups) {
            if (!g.open || g.key == shapes[i].paint || !b) continue;
            for (std::size_t m : g.members)
                if (const auto mb = box(shapes[m]); mb && mb->intersects(*b)) g.open = false;
        }
        if (shapes[i].primitive) {
            items.emplace_back(i, std::nullopt);
            continue;
        }
        // The value groups.size() means no open group was found. A group is added only in that
        // case, so a paint has at most one open group at a time.
        std::size_t gi = groups.size();
        for (std::size_t k = 0; k < groups.size(); ++k)
            if (groups[k].open && groups[k].key == shapes[i].paint) gi = k;
        if (gi == groups.size()) groups.push_back({shapes[i].paint, {}});
        groups[gi].members.push_back(i);
    }
    // The group was still open when its last member joined, so no shape of another paint in
    // between overlaps the members before it; moving those later hides nothing new. Every group
    // got a member when it was made, so back() is valid.
    for (std::size_t k = 0; k < groups.size(); ++k) items.emplace_back(groups[k].members.back(), k);
    // Each input index belongs to one group or one primitive, so positions are distinct and the
    // order is fully determined.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ir::Shape> out;
    for (const auto& [position, group] : items) {
        // A group of one passes its shape through whole, rather than rebuilding it from paint and
        // subpaths.
        if (!group || groups[*group].members.size() == 1) {
            out.push_back(shapes[position]);
            continue;
        }
        ir::Shape merged;
        merged.paint = groups[*group].key;
        for (std::size_t m : groups[*group].members)
            for (const ir::Subpath& sub : shapes[m].subpaths) merged.subpaths.push_back(sub);
        out.push_back(merged);
    }
    return out;
}

TEST(GroupPass, MatchesPlainRuleOnRandomLayouts) {
    std::mt19937 rng(7);
    // The gradient's fallback equals the solid red, so a key that looked at colour alone would
    // merge too much and show up here.
    const Paint paints[] = {kR, kB, Paint::solid({0, 255, 0, 255}), Paint::gradient(0, kSolidRed)};
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + static_cast<int>(rng() % 300);
        // The extent runs from 20 to 2019, so rounds range from crowded layouts, where groups
        // close often, to sparse ones with long-lived groups.
        const double extent = 20.0 + rng() % 2000;
        std::vector<ir::Shape> in;
        for (int i = 0; i < n; ++i) {
            const double size = (rng() % 10 == 0) ? extent : 1.0 + rng() % 40;  // a few wide shapes
            ir::Shape s = shape(paints[rng() % 4], std::uniform_real_distribution<double>(-10, extent)(rng),
                                std::uniform_real_distribution<double>(-10, extent)(rng), size);
            if (rng() % 20 == 0) s.primitive = ir::Primitive::circle(0, 0, 1);
            in.push_back(std::move(s));
        }
        // Both sides receive the same layout, so the comparison holds whatever numbers the
        // library's distribution draws.
        ASSERT_EQ(grouped(1, in), grouped_plainly(in)) << "round " << round;
    }
}

}  // namespace

// Box updates compare inline instead of calling fmin and fmax: the result,
// down to a NaN's bits, must be the library's. Of two zeros either may come
// back: the compiler is free to swap the library call's operands, so its
// sign there is not fixed either (and no box use tells the zeros apart).
TEST(ShapeBox, MinAndMaxAreTheLibrarys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               0.5,
                               inf,
                               -inf,
                               nan,
                               -nan,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               std::bit_cast<double>(std::bit_cast<uint64_t>(nan) | 0x1234)};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200; ++i) values.push_back(std::uniform_real_distribution<double>(-5.0, 5.0)(rng));
    // Comparing bit patterns is stricter than ==, which treats 0.0 and -0.0 as equal and a NaN as
    // unequal to itself.
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (double a : values)
        for (double b : values) {
            // Through volatile, so that the compiler cannot fold the library calls.
            volatile double x = a, y = b;
            // This also catches -0.0, since it equals 0.0, and the checks below accept either sign
            // for the same reason.
            if (a == 0.0 && b == 0.0) {
                EXPECT_EQ(editable::detail::box_min(x, y), 0.0);
                EXPECT_EQ(editable::detail::box_max(x, y), 0.0);
                continue;
            }
            // Which NaN two NaNs give differs between the builtin and the
            // library call, so neither is fixed: only that it is a NaN.
            if (std::isnan(a) && std::isnan(b)) {
                EXPECT_TRUE(std::isnan(editable::detail::box_min(x, y)));
                EXPECT_TRUE(std::isnan(editable::detail::box_max(x, y)));
                continue;
            }
            // At most one operand is a NaN here, and fmin and fmax then return the other: for NaN
            // and 1.0 both helpers must give 1.0, whichever side the NaN is on.
            EXPECT_EQ(bits(editable::detail::box_min(x, y)), bits(std::fmin(x, y))) << a << " " << b;
            EXPECT_EQ(bits(editable::detail::box_max(x, y)), bits(std::fmax(x, y))) << a << " " << b;
        }
}
