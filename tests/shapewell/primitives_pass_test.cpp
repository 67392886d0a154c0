/*
 * Checks the pass that recognises an outline as a circle, an ellipse or a rectangle when it lies
 * close enough to one. Helpers trace known figures as polygons or cubics, doc_of wraps them in a
 * one-shape document, and PrimitivesPass edits that document in place. A match sets the shape's
 * primitive and rebuilds its outline in the traced winding; a miss leaves the outline as it was. A
 * parameterized suite covers recognition, and separate tests cover rebuilt outlines, shapes the
 * pass skips and the sampling underneath.
 */
#include "editable/primitives_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::PrimitivesPass;

namespace {

using Seg = ir::Segment;
// Control-point distance for a quarter circle of radius 1 drawn as one cubic. Rebuilt outlines are
// compared with EXPECT_EQ, so this has to equal the pass's own constant, not merely come close.
constexpr double kKappa = 0.5522847498307936;

// A polygon through n points on the ellipse, starting at angle 0, clockwise
// on screen (y down) unless `reverse`.
ir::Subpath ellipse_polygon(double cx, double cy, double rx, double ry, int n, bool reverse = false) {
    ir::Subpath s;
    for (int i = 0; i < n; ++i) {
        // Growing angles run clockwise because y points down. The chords cut inside the curve by r
        // * (1 - cos(pi / n)), 0.012 for radius 10 and 64 points, which fits within the 0.05 of
        // expect_near.
        const double a = (reverse ? -1 : 1) * 2 * std::numbers::pi * i / n;
        const Point p{cx + rx * std::cos(a), cy + ry * std::sin(a)};
        s.push_back(i == 0 ? Seg::move_to(p) : Seg::line_to(p));
    }
    s.push_back(Seg::close());
    return s;
}

ir::Subpath polygon(const std::vector<Point>& pts) {
    // pts must not be empty. The start is not repeated at the end, since the close draws the last
    // edge.
    ir::Subpath s{Seg::move_to(pts[0])};
    for (size_t i = 1; i < pts.size(); ++i) s.push_back(Seg::line_to(pts[i]));
    s.push_back(Seg::close());
    return s;
}

// A rectangle whose corners are quarter circles of radius r, as a polygon
// with `per_corner` points per arc, clockwise on screen.
ir::Subpath rounded_rect_polygon(double l, double t, double w, double h, double r, int per_corner = 8) {
    std::vector<Point> pts;
    // Arc centres run top right, bottom right, bottom left, top left. Each arc includes both ends,
    // so a straight side is the edge from one arc's last point to the next one's first. With h =
    // 2r, as in 3.8 and 1.9, the short sides shrink to nothing.
    const double cxs[4] = {l + w - r, l + w - r, l + r, l + r};
    const double cys[4] = {t + r, t + h - r, t + h - r, t + r};
    const double start[4] = {-90, 0, 90, 180};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= per_corner; ++i) {
            const double a = (start[c] + 90.0 * i / per_corner) * std::numbers::pi / 180.0;
            pts.push_back({cxs[c] + r * std::cos(a), cys[c] + r * std::sin(a)});
        }
    return polygon(pts);
}

ir::Document doc_of(std::vector<ir::Subpath> subpaths) {
    ir::Document d;
    d.width = 100;
    d.height = 100;
    ir::Shape s;
    s.subpaths = std::move(subpaths);
    s.paint = Paint::solid({255, 0, 0, 255});
    d.shapes.push_back(std::move(s));
    return d;
}

void expect_near(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 0.05) << what;
}

// --- Recognition ---

struct RecogniseCase {
    std::string name;
    ir::Subpath outline;
    std::optional<ir::Primitive::Kind> kind;
    std::vector<double> params;  // circle cx cy r; ellipse cx cy rx ry; rect x y w h rx
    double tolerance = 0.75;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case name instead of
// raw bytes.
void PrintTo(const RecogniseCase& c, std::ostream* os) {
    *os << c.name;
}

class Recognise : public testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, FindsThePrimitive) {
    const RecogniseCase& c = GetParam();
    ir::Document d = doc_of({c.outline});
    PrimitivesPass(c.tolerance).apply(d);
    const std::optional<ir::Primitive>& p = d.shapes[0].primitive;
    if (!c.kind) {
        EXPECT_FALSE(p.has_value());
        // A rejected outline must come through exactly, with no trace of sampling or rebuilding.
        EXPECT_EQ(d.shapes[0].subpaths, std::vector<ir::Subpath>{c.outline});
        return;
    }
    ASSERT_TRUE(p.has_value());
    // The layout of params depends on the kind, so a wrong kind has to stop the test before values
    // are compared with the wrong fields.
    ASSERT_EQ(p->kind, *c.kind);
    switch (p->kind) {
        case ir::Primitive::Kind::Circle:
            expect_near(p->cx, c.params[0], "cx");
            expect_near(p->cy, c.params[1], "cy");
            expect_near(p->r, c.params[2], "r");
            break;
        case ir::Primitive::Kind::Ellipse:
            expect_near(p->cx, c.params[0], "cx");
            expect_near(p->cy, c.params[1], "cy");
            expect_near(p->rx, c.params[2], "rx");
            expect_near(p->ry, c.params[3], "ry");
            break;
        case ir::Primitive::Kind::Rect:
            expect_near(p->x, c.params[0], "x");
            expect_near(p->y, c.params[1], "y");
            expect_near(p->width, c.params[2], "width");
            expect_near(p->height, c.params[3], "height");
            // A radius taken from the missing corner area, (4 - pi) * r * r, also picks up what
            // the chords cut off. For radius 6 with 8 steps per corner the area is 31.63 instead
            // of 30.90, which gives about 6.07 and would fail a bound of 0.05.
            EXPECT_NEAR(p->rx, c.params[4], 0.3) << "corner radius";
            break;
    }
    EXPECT_EQ(d.shapes[0].paint, Paint::solid({255, 0, 0, 255}));
}

ir::Subpath half_ring() {
    // An arc-shaped band 1 wide along the upper half of a circle of radius 20.
    std::vector<Point> pts;
    // Runs out along the outer edge and back along the inner one, so the band is a single closed
    // subpath. Angles from pi to 2 pi have negative sines, which is the upper half with y down.
    for (int i = 0; i <= 32; ++i) {
        const double a = std::numbers::pi + std::numbers::pi * i / 32;
        pts.push_back({50 + 20.5 * std::cos(a), 50 + 20.5 * std::sin(a)});
    }
    for (int i = 32; i >= 0; --i) {
        const double a = std::numbers::pi + std::numbers::pi * i / 32;
        pts.push_back({50 + 19.5 * std::cos(a), 50 + 19.5 * std::sin(a)});
    }
    return polygon(pts);
}

// Several cases turn on how far an arc of radius r strays from the sides of its sharp corner, at
// most r * (1 - cos 45 degrees) = 0.293 r. Radius 2 gives 0.59, within 0.75, so that rectangle
// stays sharp; radius 6 gives 1.76 and needs a rounded one. The circle of radius 1.8 gives 0.53,
// so it passes as a box at 0.75 but not at 0.3. With one sample per unit of length, the 2 x 2
// square has 8 samples and the 1 x 1 square 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recognise,
    testing::Values(
        RecogniseCase{
            "circle", ellipse_polygon(30, 40, 10, 10, 64), ir::Primitive::Kind::Circle, {30, 40, 10}},
        RecogniseCase{"circle counter-clockwise",
                      ellipse_polygon(30, 40, 10, 10, 64, true),
                      ir::Primitive::Kind::Circle,
                      {30, 40, 10}},
        // At t = 0.3 neither the box nor a rounded rect (narrower than 4) fits.
        RecogniseCase{"circle below radius 2 is no circle",
                      ellipse_polygon(30, 40, 1.8, 1.8, 32),
                      std::nullopt,
                      {},
                      0.3},
        RecogniseCase{"small circle fits its box at the usual tolerance",
                      ellipse_polygon(30, 40, 1.8, 1.8, 32),
                      ir::Primitive::Kind::Rect,
                      {28.2, 38.2, 3.6, 3.6, 0}},
        RecogniseCase{
            "ellipse", ellipse_polygon(50, 30, 20, 8, 96), ir::Primitive::Kind::Ellipse, {50, 30, 20, 8}},
        RecogniseCase{"flat ellipse is no ellipse", ellipse_polygon(50, 30, 20, 1.5, 96), std::nullopt, {}},
        RecogniseCase{"square 10 x 10",
                      polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}}),
                      ir::Primitive::Kind::Rect,
                      {10, 10, 10, 10, 0}},
        RecogniseCase{"slightly rounded corners stay sharp",
                      rounded_rect_polygon(10, 10, 40, 20, 2.0),
                      ir::Primitive::Kind::Rect,
                      {10, 10, 40, 20, 0}},
        RecogniseCase{"rounded rectangle",
                      rounded_rect_polygon(10, 10, 40, 24, 6.0),
                      ir::Primitive::Kind::Rect,
                      {10, 10, 40, 24, 6.0}},
        RecogniseCase{"narrower than 4 is never a rounded rect",
                      rounded_rect_polygon(10, 10, 40, 3.8, 1.9),
                      std::nullopt,
                      {},
                      0.3},
        RecogniseCase{"thin half ring", half_ring(), std::nullopt, {}},
        RecogniseCase{"2 x 2 square has just enough samples",
                      polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}),
                      ir::Primitive::Kind::Rect,
                      {0, 0, 2, 2, 0}},
        RecogniseCase{
            "1 x 1 square has too few samples", polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), std::nullopt, {}},
        RecogniseCase{"triangle", polygon({{10, 10}, {40, 10}, {25, 40}}), std::nullopt, {}}),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in these names and needs them unique,
        // so a case name with other punctuation needs that replaced here too.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ' || ch == '-') ch = '_';
        return n;
    });

TEST(PrimitivesPass, RoundedCornerBelowOneIsNoRoundedRect) {
    // Corners cut by 0.6 chamfers (each with its midpoint as a vertex, so it
    // is sampled): the missing area gives r < 1, and the chamfer midpoints
    // sit 0.3 from the box, too far for the sharp test at t = 0.2.
    const ir::Subpath chamfered = polygon({{10.6, 10},
                                           {49.4, 10},
                                           {49.7, 10.3},
                                           {50, 10.6},
                                           {50, 29.4},
                                           {49.7, 29.7},
                                           {49.4, 30},
                                           {10.6, 30},
                                           {10.3, 29.7},
                                           {10, 29.4},
                                           {10, 10.6},
                                           {10.3, 10.3}});
    // Each chamfer removes 0.6 * 0.6 / 2 = 0.18, together 0.72, and sqrt(0.72 / (4 - pi)) is about
    // 0.92, just under 1.
    ir::Document d = doc_of({chamfered});
    PrimitivesPass(0.2).apply(d);
    EXPECT_FALSE(d.shapes[0].primitive.has_value());
}

TEST(PrimitivesPass, SquareOutlineBecomesFourLines) {
    ir::Document d = doc_of({polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}})});
    PrimitivesPass(0.75).apply(d);
    EXPECT_EQ(d.shapes[0].primitive, ir::Primitive::rect(10, 10, 10, 10, 0));
    EXPECT_EQ(d.shapes[0].subpaths[0],
              (ir::Subpath{Seg::move_to({10, 10}), Seg::line_to({20, 10}), Seg::line_to({20, 20}),
                           Seg::line_to({10, 20}), Seg::close()}));
}

TEST(PrimitivesPass, CounterClockwiseSquareGetsTheReversedOutline) {
    // The same square, traced down its left side first. The expected primitive is the same as for
    // the clockwise one, so the winding survives only in the outline.
    ir::Document d = doc_of({polygon({{10, 10}, {10, 20}, {20, 20}, {20, 10}})});
    PrimitivesPass(0.75).apply(d);
    EXPECT_EQ(d.shapes[0].primitive, ir::Primitive::rect(10, 10, 10, 10, 0));
    EXPECT_EQ(d.shapes[0].subpaths[0],
              (ir::Subpath{Seg::move_to({10, 10}), Seg::line_to({10, 20}), Seg::line_to({20, 20}),
                           Seg::line_to({20, 10}), Seg::close()}));
}

ir::Subpath circle_outline(double cx, double cy, double r, bool clockwise) {
    // Four quarter arcs from the rightmost point. Clockwise goes to the bottom first; the other
    // branch walks the same points backwards from the same start, which is the order the pass has
    // to produce.
    const double k = kKappa * r;
    ir::Subpath cw{Seg::move_to({cx + r, cy}),
                   Seg::cubic_to({cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}),
                   Seg::cubic_to({cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}),
                   Seg::cubic_to({cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}),
                   Seg::cubic_to({cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}),
                   Seg::close()};
    if (clockwise) return cw;
    return {Seg::move_to({cx + r, cy}),
            Seg::cubic_to({cx + r, cy - k}, {cx + k, cy - r}, {cx, cy - r}),
            Seg::cubic_to({cx - k, cy - r}, {cx - r, cy - k}, {cx - r, cy}),
            Seg::cubic_to({cx - r, cy + k}, {cx - k, cy + r}, {cx, cy + r}),
            Seg::cubic_to({cx + k, cy + r}, {cx + r, cy + k}, {cx + r, cy}),
            Seg::close()};
}

TEST(PrimitivesPass, CircleOutlineIsRebuiltInTheTracedWinding) {
    for (bool clockwise : {true, false}) {
        // Exact quarter-arc cubics: the circle fit gives the centre and radius back.
        ir::Document d = doc_of({circle_outline(40, 30, 12, clockwise)});
        PrimitivesPass(0.75).apply(d);
        ASSERT_TRUE(d.shapes[0].primitive.has_value());
        const ir::Primitive& p = *d.shapes[0].primitive;
        ASSERT_EQ(p.kind, ir::Primitive::Kind::Circle);
        // Built from the fitted values rather than from 40, 30 and 12, so the outline can be
        // compared exactly even if the fit is slightly off. The distance from the true radius is
        // checked separately.
        const ir::Subpath want = circle_outline(p.cx, p.cy, p.r, clockwise);
        EXPECT_EQ(d.shapes[0].subpaths[0], want) << (clockwise ? "clockwise" : "counter-clockwise");
        EXPECT_NEAR(p.r, 12.0, 0.05);
    }
}

TEST(PrimitivesPass, RoundedRectOutline) {
    ir::Document d = doc_of({rounded_rect_polygon(10, 10, 40, 24, 6.0, 16)});
    PrimitivesPass(0.75).apply(d);
    ASSERT_TRUE(d.shapes[0].primitive.has_value());
    const ir::Primitive p = *d.shapes[0].primitive;
    ASSERT_EQ(p.kind, ir::Primitive::Kind::Rect);
    // k is measured from an arc's end towards the corner, so each control point lies on a side of
    // the box: the top right arc starts at (rt - r, t) and its first control point is (rt - r + k,
    // t).
    const double r = p.rx, k = kKappa * r, l = p.x, t = p.y, rt = p.x + p.width, b = p.y + p.height;
    ASSERT_GT(r, 1.0);
    // Starts just after the top left corner and alternates side and arc, so the last arc ends on
    // the starting point.
    EXPECT_EQ(
        d.shapes[0].subpaths[0],
        (ir::Subpath{Seg::move_to({l + r, t}), Seg::line_to({rt - r, t}),
                     Seg::cubic_to({rt - r + k, t}, {rt, t + r - k}, {rt, t + r}), Seg::line_to({rt, b - r}),
                     Seg::cubic_to({rt, b - r + k}, {rt - r + k, b}, {rt - r, b}), Seg::line_to({l + r, b}),
                     Seg::cubic_to({l + r - k, b}, {l, b - r + k}, {l, b - r}), Seg::line_to({l, t + r}),
                     Seg::cubic_to({l, t + r - k}, {l + r - k, t}, {l + r, t}), Seg::close()}));
}

TEST(PrimitivesPass, RingsAndShapesWithAPrimitiveAreLeftAlone) {
    const ir::Subpath outer = ellipse_polygon(50, 50, 20, 20, 64);
    const ir::Subpath inner = ellipse_polygon(50, 50, 10, 10, 64, true);
    ir::Document ring = doc_of({outer, inner});
    const ir::Document ring_before = ring;
    PrimitivesPass(0.75).apply(ring);
    EXPECT_EQ(ring, ring_before);

    ir::Document marked = doc_of({outer});
    // This rectangle plainly does not fit the circle, so recognising the shape again would replace
    // it and show up in the comparison.
    marked.shapes[0].primitive = ir::Primitive::rect(0, 0, 1, 1, 0);
    const ir::Document marked_before = marked;
    PrimitivesPass(0.75).apply(marked);
    EXPECT_EQ(marked, marked_before);
}

TEST(PrimitivesPass, WiderToleranceWithUpscale) {
    // An ellipse-ish blob 1.2 off the circle is a circle at t = 1.5 (upscale 2) only.
    ir::Subpath wobbly;
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        // The radius swings between 18.8 and 21.2 in five waves that average out, so the best
        // circle stays near radius 20. The largest gap, about 1.2, falls between the two
        // tolerances tried below.
        const double r = 20 + 1.2 * std::cos(5 * a);
        const Point p{50 + r * std::cos(a), 50 + r * std::sin(a)};
        wobbly.push_back(i == 0 ? Seg::move_to(p) : Seg::line_to(p));
    }
    wobbly.push_back(Seg::close());
    ir::Document narrow = doc_of({wobbly});
    PrimitivesPass(0.75).apply(narrow);
    EXPECT_FALSE(narrow.shapes[0].primitive.has_value());
    ir::Document wide = doc_of({wobbly});
    PrimitivesPass(1.5).apply(wide);
    ASSERT_TRUE(wide.shapes[0].primitive.has_value());
    EXPECT_EQ(wide.shapes[0].primitive->kind, ir::Primitive::Kind::Circle);
}

TEST(PrimitivesSampling, LinesCubicsAndTheClosingRun) {
    // A 3-long line, a cubic with a 2-long control polygon, then the closing run back.
    const ir::Subpath s{Seg::move_to({0, 0}), Seg::line_to({3, 0}), Seg::cubic_to({3, 0.5}, {3, 1.5}, {3, 2}),
                        Seg::close()};
    // Each run adds as many points as its length rounded up and leaves its start to the run
    // before. Indices 1 to 3 are the line, 4 and 5 the cubic, and 6 to 8 the way back.
    const std::vector<Point> pts = editable::primitives::sample_outline(s);
    // 1 + 3 + 2 + ceil(|(3,2)|) = 4 closing points, the last (the start) dropped.
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_EQ(pts[0], (Point{0, 0}));
    EXPECT_EQ(pts[3], (Point{3, 0}));
    EXPECT_EQ(pts[5], (Point{3, 2}));
    // The first of four equal steps from (3, 2) to the start: 3 - 0.75 = 2.25 and 2 - 0.5 = 1.5.
    EXPECT_NEAR(pts[6].x, 2.25, 1e-12);
    EXPECT_NEAR(pts[6].y, 1.5, 1e-12);
}

TEST(PrimitivesSampling, NonFiniteCoordinatesGiveNoSamples) {
    // Sample counts follow from length, which is infinite here. One such coordinate empties the
    // whole result, including the finite start point before it.
    const ir::Subpath s{Seg::move_to({0, 0}), Seg::line_to({std::numeric_limits<double>::infinity(), 0}),
                        Seg::close()};
    EXPECT_TRUE(editable::primitives::sample_outline(s).empty());
}

}  // namespace
