/*
 * Compares the SVG text for small documents with expected strings, character by character: header,
 * path data, primitives, paint attributes, gradient definitions and groups. Builder functions turn
 * points into subpaths, shapes and documents, options() picks precision 2 and an optimize level,
 * and body() cuts off the fixed head and end so that a test states just the part it is about. For
 * path data there is also plain_path_data, a direct second implementation of the rules, and random
 * shapes must give the same text through it and through the writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "svg/number_format.h"
#include "svg/shape_writer.h"
#include "svg/writer.h"

using namespace shapewell;
using svg::SvgOptions;

namespace {

// The writer must produce these two lines byte for byte. The second carries the version text, so a
// new version has to be entered here, and a change in its length also in the length test below.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Generator: chromafold Shapewell 1.0.0-alpha.4 -->\n";

std::string root(uint32_t w, uint32_t h) {
    return "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\">\n";
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// A closed polygon ends in a close segment and does not repeat its first point, so its last side
// is drawn by Z.
ir::Subpath polygon(std::vector<Point> pts, bool closed = true) {
    ir::Subpath s;
    for (std::size_t i = 0; i < pts.size(); ++i)
        s.push_back(i == 0 ? ir::Segment::move_to(pts[i]) : ir::Segment::line_to(pts[i]));
    if (closed) s.push_back(ir::Segment::close());
    return s;
}

// The side is 10 unless given. The expected texts of the squares depend on this corner order:
// along x, along y, back along x, then the close.
ir::Subpath unit_square(double x0 = 0, double size = 10) {
    return polygon({{x0, 0}, {x0 + size, 0}, {x0 + size, size}, {x0, size}});
}

ir::Shape shape_of(ir::Subpath s, Paint paint) {
    ir::Shape shape;
    shape.subpaths.push_back(std::move(s));
    shape.paint = paint;
    return shape;
}

ir::Shape square(Paint paint, double x0 = 0) {
    return shape_of(unit_square(x0), paint);
}

// Level 0 leaves absolute commands only, level 1 adds the relative ones, and level 2 adds H, V and
// S with their relative forms. Level 2 sets both flags, because the relative forms depend on the
// first one alone.
SvgOptions options(int optimize, bool group_by_fill = true) {
    SvgOptions o;
    o.path_precision = 2;
    o.optimize = optimize != 0;
    o.optimize_level2 = optimize == 2;
    o.group_by_fill = group_by_fill;
    return o;
}

// Everything after the root line and before the end text.
std::string body(const SvgOptions& o, const ir::Document& doc) {
    const std::string svg = svg::write_document(o, doc);
    const std::string head = kHead + root(doc.width, doc.height);
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // string; these checks record a failure and go on.
    EXPECT_EQ(svg.compare(0, head.size(), head), 0) << svg;
    // Seven is the length of the end text with its newline.
    EXPECT_GE(svg.size(), head.size() + 7);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    return svg.substr(head.size(), svg.size() - head.size() - 7);
}

// The size goes into the root line and does not clip: squares placed at x0 = 20 lie outside it and
// are still expected in full.
ir::Document doc_of(std::vector<ir::Shape> shapes, std::vector<Gradient> gradients = {}) {
    ir::Document d;
    d.width = 10;
    d.height = 10;
    d.shapes = std::move(shapes);
    d.gradients = std::move(gradients);
    return d;
}

TEST(SvgWriter, HeaderLinesHaveTheirExactLength) {
    EXPECT_EQ(kHead.find('\n'), 38u);
    // The first line has 38 characters and a newline; the second has 55 with its newline.
    EXPECT_EQ(kHead.size(), 39u + 55u);
}

TEST(SvgWriter, EmptyDocumentIsHeaderRootAndEnd) {
    ir::Document d;
    d.width = 640;
    d.height = 480;
    EXPECT_EQ(svg::write_document(options(1), d), kHead + root(640, 480) + "</svg>\n");
    EXPECT_EQ(svg::write_document(SvgOptions{}, ir::Document{}), kHead + root(0, 0) + "</svg>\n");
}

TEST(SvgWriter, RedSquareAtEachOptimizeLevel) {
    const ir::Document d = doc_of({square(Paint::solid(kRed))});
    // At level 1 the second side is relative because l0,10 is one character shorter than L10,10.
    // The first side ties with its relative form and stays absolute, and the third would need a
    // minus sign as l-10,0.
    EXPECT_EQ(
        svg::write_document(options(1), d),
        kHead + root(10, 10) + "<g fill=\"#FF0000\">\n<path d=\"M0,0L10,0l0,10L0,10Z\"/>\n</g>\n</svg>\n");
    EXPECT_EQ(body(options(2), d), "<g fill=\"#FF0000\">\n<path d=\"M0,0H10V10H0Z\"/>\n</g>\n");
    EXPECT_EQ(body(options(0), d), "<g fill=\"#FF0000\">\n<path d=\"M0,0L10,0L10,10L0,10Z\"/>\n</g>\n");
    EXPECT_EQ(body(options(1, false), d), "<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"#FF0000\"/>\n");
}

struct PathCase {
    const char* name;
    std::vector<ir::Subpath> subpaths;
    // Level as taken by options(), from 0 to 2.
    int optimize;
    const char* data;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathData : public testing::TestWithParam<PathCase> {};

TEST_P(PathData, ShortestCandidateEarliestOnTies) {
    ir::Shape s;
    s.subpaths = GetParam().subpaths;
    // Precision is 2 throughout, but the choice of commands looks at unrounded values: a y of 1e-9
    // prints as 0 and still keeps the line from becoming an H.
    EXPECT_EQ(svg::path_data(options(GetParam().optimize), s), GetParam().data);
}

ir::Subpath cubics(std::vector<ir::Segment> rest) {
    ir::Subpath s{ir::Segment::move_to({0, 0})};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

// Ends at (5, 6) with its second control at (3, 4). The mirrored point is 2 * 5 - 3 = 7 and 2 * 6
// - 4 = 8, which a following smooth cubic may leave out.
const ir::Segment kC1 = ir::Segment::cubic_to({1, 2}, {3, 4}, {5, 6});
// Its first control point mirrors (3,4) about (5,6).
const ir::Segment kC2 = ir::Segment::cubic_to({7, 8}, {9, 9}, {10, 10});

// A close takes the current point back to the start of its run. After a run from (100, 100) the
// move to (101, 101) is therefore m1,1, four characters against eight for M101,101. In the mirror
// tolerance case 8.00001 is off by 1e-5, more than the limit of 1e-6, although it prints as 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathData,
    testing::Values(
        // After the close the current point is (0,0): "m12,0" ties with "M12,0".
        PathCase{"SecondRunAbsoluteOnTie",
                 {unit_square(), polygon({{12, 0}, {12, 5}})},
                 1,
                 "M0,0L10,0l0,10L0,10ZM12,0l0,5Z"},
        PathCase{"SecondRunRelativeWhenShorter",
                 {polygon({{100, 100}, {100, 101}}), polygon({{101, 101}, {101, 102}})},
                 1,
                 "M100,100l0,1Zm1,1l0,1Z"},
        PathCase{"LaterMoveAbsoluteAtLevel0",
                 {polygon({{100, 100}, {100, 101}}), polygon({{101, 101}, {101, 102}})},
                 0,
                 "M100,100L100,101ZM101,101L101,102Z"},
        PathCase{"NegativeJoinsWithoutComma", {polygon({{3, -4}, {-3, 4}}, false)}, 0, "M3-4L-3,4"},
        PathCase{"FirstSegmentNotAMoveStartsAtOrigin", {{ir::Segment::line_to({0, 5})}}, 2, "V5"},
        PathCase{"HorizontalOnlyWhenExactlyEqual", {polygon({{0, 0}, {10, 1e-9}}, false)}, 2, "M0,0L10,0"},
        PathCase{
            "RelativeShortcut", {polygon({{100, 100}, {101, 100}, {101, 101}}, false)}, 2, "M100,100h1v1"},
        PathCase{"CubicTiesKeepAbsolute", {cubics({kC1})}, 1, "M0,0C1,2,3,4,5,6"},
        PathCase{"CubicRelativeWhenShorter", {cubics({kC1, kC2})}, 1, "M0,0C1,2,3,4,5,6c2,2,4,3,5,4"},
        PathCase{"SmoothCubicAtLevel2", {cubics({kC1, kC2})}, 2, "M0,0C1,2,3,4,5,6s4,3,5,4"},
        PathCase{"NoSmoothCubicOutsideMirrorTolerance",
                 {cubics({kC1, ir::Segment::cubic_to({7, 8.00001}, {9, 9}, {10, 10})})},
                 2,
                 "M0,0C1,2,3,4,5,6c2,2,4,3,5,4"},
        // A close ends the cubic run, so the next cubic cannot be smooth.
        PathCase{"NoSmoothCubicAfterClose",
                 {cubics({kC1, ir::Segment::close(), ir::Segment::cubic_to({-5, -6}, {1, 1}, {2, 2})})},
                 2,
                 "M0,0C1,2,3,4,5,6ZC-5-6,1,1,2,2"},
        PathCase{"NoSegmentsNoData", {ir::Subpath{}, ir::Subpath{}}, 1, ""}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// The path data rules written out plainly: every candidate's whole text
// built with format_number, the shortest kept, the earliest on ties.
std::string plain_path_data(const SvgOptions& o, const ir::Shape& shape) {
    const auto join = [&](char command, std::vector<double> values) {
        std::string t(1, command);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The digits come from format_number, so what this function checks is the choice of
            // commands and separators.
            const std::string n = svg::format_number(values[i], o.path_precision);
            // A minus sign separates two numbers by itself: 3 and -4 become 3-4, while 3 and 4
            // need 3,4.
            if (i > 0 && n[0] != '-') t += ',';
            t += n;
        }
        return t;
    };
    // The strict comparison keeps the earliest of equally long texts, which makes the order of the
    // push_back calls below part of the rules. At least one text is required; each segment kind
    // below adds one.
    const auto shortest = [](const std::vector<std::string>& texts) {
        const std::string* best = nullptr;
        for (const std::string& t : texts)
            if (best == nullptr || t.size() < best->size()) best = &t;
        return *best;
    };
    std::string out;
    // These hold full coordinates, not the printed ones. A relative value is the difference of two
    // unrounded numbers and is rounded once, when it is written.
    Point cur, start, prev_c2;
    bool moved = false, prev_cubic = false;
    for (const ir::Subpath& sub : shape.subpaths)
        for (const ir::Segment& s : sub) {
            std::vector<std::string> c;
            switch (s.kind) {
                case ir::Segment::Kind::MoveTo:
                    c.push_back(join('M', {s.p.x, s.p.y}));
                    // The first move of a shape has no relative form. The flag lives across
                    // subpaths, so the first move of a later subpath does get one.
                    if (moved && o.optimize) c.push_back(join('m', {s.p.x - cur.x, s.p.y - cur.y}));
                    moved = true;
                    cur = start = s.p;
                    prev_cubic = false;
                    break;
                case ir::Segment::Kind::LineTo:
                    // A line of zero length passes this test and the one for V. Both sets of
                    // candidates are then compared, and H wins a tie because it was added first.
                    if (o.optimize_level2 && s.p.y == cur.y) {
                        c.push_back(join('H', {s.p.x}));
                        if (o.optimize) c.push_back(join('h', {s.p.x - cur.x}));
                    }
                    if (o.optimize_level2 && s.p.x == cur.x) {
                        c.push_back(join('V', {s.p.y}));
                        if (o.optimize) c.push_back(join('v', {s.p.y - cur.y}));
                    }
                    c.push_back(join('L', {s.p.x, s.p.y}));
                    if (o.optimize) c.push_back(join('l', {s.p.x - cur.x, s.p.y - cur.y}));
                    cur = s.p;
                    prev_cubic = false;
                    break;
                case ir::Segment::Kind::CubicTo:
                    // A smooth cubic needs a cubic directly before it and a first control within
                    // 1e-6 of the mirrored point on both axes. With an infinite current point the
                    // difference is infinite or NaN, the comparison fails, and the full C form is
                    // used.
                    if (o.optimize_level2 && prev_cubic &&
                        std::fabs(2.0 * cur.x - prev_c2.x - s.c1.x) < 1e-6 &&
                        std::fabs(2.0 * cur.y - prev_c2.y - s.c1.y) < 1e-6) {
                        // Added ahead of C, and shorter in any case where the left out control
                        // point takes up text.
                        c.push_back(join('S', {s.c2.x, s.c2.y, s.p.x, s.p.y}));
                        if (o.optimize)
                            c.push_back(
                                join('s', {s.c2.x - cur.x, s.c2.y - cur.y, s.p.x - cur.x, s.p.y - cur.y}));
                    }
                    c.push_back(join('C', {s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.p.x, s.p.y}));
                    if (o.optimize)
                        c.push_back(join('c', {s.c1.x - cur.x, s.c1.y - cur.y, s.c2.x - cur.x, s.c2.y - cur.y,
                                               s.p.x - cur.x, s.p.y - cur.y}));
                    cur = s.p;
                    prev_cubic = true;
                    // Kept after a smooth cubic too, so that a chain of S commands can go on.
                    prev_c2 = s.c2;
                    break;
                case ir::Segment::Kind::Close:
                    c.push_back("Z");
                    cur = start;
                    prev_cubic = false;
                    break;
            }
            out += shortest(c);
        }
    return out;
}

TEST(SvgPathData, MatchesThePlainRulesOnRandomShapes) {
    // With the fixed seed, the round number in a failure message leads back to the same shape on
    // the same standard library.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> coordinate(-50.0, 4100.0);
    std::uniform_real_distribution<double> step(-12.0, 12.0);
    // Covers no precision in both spellings, the usual small ones, and 17 and 18, where scaling a
    // coordinate of 1 or more passes 2^52 and leaves no fraction to round.
    const std::optional<int32_t> precisions[] = {std::nullopt, -1, 0, 1, 2, 3, 6, 17, 18};
    for (int round = 0; round < 3000; ++round) {
        SvgOptions o = options(static_cast<int>(rng() % 3));
        o.path_precision = precisions[rng() % std::size(precisions)];
        // Coordinates on a grid of quarters, whole numbers, or anything,
        // with now and then a huge, tiny or non-finite one.
        const int kind = static_cast<int>(rng() % 3);
        // Three draws in 40 give a special value; the others follow the grid that kind fixed for
        // the whole round, so exact ties and equal coordinates stay frequent.
        const auto value = [&](double v) {
            switch (rng() % 40) {
                case 0:
                    return 1e17 * (rng() % 2 ? 1.0 : -1.0);
                case 1:
                    return 3e-9;
                case 2:
                    return std::numeric_limits<double>::infinity();
                default:
                    break;
            }
            return kind == 0 ? std::round(v * 4) / 4 : kind == 1 ? std::round(v) : v;
        };
        Point cur{value(coordinate(rng)), value(coordinate(rng))};
        // Walks on from cur and moves it. An infinite coordinate therefore stays infinite until a
        // later draw replaces it with the huge or the tiny value.
        const auto next = [&] {
            const Point p{value(cur.x + step(rng)), value(cur.y + step(rng))};
            cur = p;
            return p;
        };
        ir::Shape shape;
        for (int sub = 0, subs = 1 + static_cast<int>(rng() % 3); sub < subs; ++sub) {
            ir::Subpath path{ir::Segment::move_to(next())};
            Point c2 = cur;
            for (int k = 0, n = static_cast<int>(rng() % 12); k < n; ++k) {
                switch (rng() % 5) {
                    case 0:
                        // Braced initialisers are evaluated from left to right, so cur.x is read
                        // before next() moves cur, and the line ends at the old x.
                        path.push_back(ir::Segment::line_to({cur.x, next().y}));
                        break;
                    case 1:
                        // Here next() has already moved cur, so y is taken from the last segment.
                        // That makes the line exactly horizontal, as H requires.
                        path.push_back(ir::Segment::line_to({next().x, path.back().p.y}));
                        break;
                    case 2:
                        path.push_back(ir::Segment::line_to(next()));
                        break;
                    // Right after a cubic with finite coordinates this allows an S at level 2.
                    // After a line, c2 is left over from before it, and the writer must stay with
                    // the C forms.
                    case 3: {
                        // The first control mirrors the last cubic's second one.
                        const Point c1{2.0 * cur.x - c2.x, 2.0 * cur.y - c2.y};
                        c2 = next();
                        path.push_back(ir::Segment::cubic_to(c1, c2, next()));
                        break;
                    }
                    default: {
                        // Drawn in separate statements, because the order in which function
                        // arguments are evaluated is unspecified and the points would depend on
                        // it.
                        const Point c1 = next();
                        c2 = next();
                        path.push_back(ir::Segment::cubic_to(c1, c2, next()));
                    }
                }
            }
            // About one run in four stays open. The next relative move then counts from its last
            // point, not from its start.
            if (rng() % 4 != 0) path.push_back(ir::Segment::close());
            shape.subpaths.push_back(std::move(path));
        }
        ASSERT_EQ(svg::path_data(o, shape), plain_path_data(o, shape)) << "round " << round;
    }
}

// Numbers just below and above 10, 100 and 1000 (where rounding adds a
// digit), near zero and near the limit of exact scaled integers, so that
// the writer's skipping of candidates sure to be longer meets every edge.
TEST(SvgPathData, MatchesThePlainRulesNearDigitCountEdges) {
    std::mt19937_64 rng(17);
    // The last entry is 2^52 / 100, so at two decimals the scaled value falls right at 2^52.
    const double edges[] = {0.0, 1.0, 10.0, 100.0, 1000.0, 10000.0, 4503599627370496.0 / 100.0};
    const std::optional<int32_t> precisions[] = {0, 1, 2, 3, 17, std::nullopt};
    std::uniform_real_distribution<double> nudge(-0.01, 0.01);
    for (int round = 0; round < 4000; ++round) {
        SvgOptions o = options(static_cast<int>(rng() % 3));
        o.path_precision = precisions[rng() % std::size(precisions)];
        const auto value = [&] {
            const double edge = edges[rng() % std::size(edges)];
            // Either within 0.01 of the edge or within 1e-8. At no decimals 9.995 prints as 10,
            // one digit more than its whole part has, so a length guessed from the unrounded value
            // would be wrong.
            const double v = edge + (rng() % 2 ? nudge(rng) : nudge(rng) * 1e-6);
            // Both signs are needed, as a minus adds a character but saves the comma before it.
            return rng() % 2 ? v : -v;
        };
        ir::Subpath path{ir::Segment::move_to({value(), value()})};
        for (int k = 0, n = 1 + static_cast<int>(rng() % 6); k < n; ++k) {
            if (rng() % 3 == 0)
                path.push_back(ir::Segment::line_to({value(), value()}));
            else
                path.push_back(
                    ir::Segment::cubic_to({value(), value()}, {value(), value()}, {value(), value()}));
        }
        ir::Shape shape;
        shape.subpaths.push_back(std::move(path));
        ASSERT_EQ(svg::path_data(o, shape), plain_path_data(o, shape)) << "round " << round;
    }
}

TEST(SvgShapes, PrimitivesAreWrittenAsElements) {
    const SvgOptions o = options(1);
    // No shape in this test has a gradient paint, so an empty set of numbers is enough.
    const svg::GradientNumbers none;
    ir::Shape circle = square(Paint::solid(kGreen));  // subpaths are ignored for a primitive
    circle.primitive = ir::Primitive::circle(5, 5.5, 2.25);
    ir::Shape ellipse;
    ellipse.primitive = ir::Primitive::ellipse(1, 2, 3.456, 4);
    ellipse.paint = Paint::solid(kBlue);
    ir::Shape rect;
    // The last argument is the corner radius. At 0 no rx attribute is written; the copy below sets
    // 0.5 and gets one.
    rect.primitive = ir::Primitive::rect(1, 2, 3, 4, 0);
    rect.paint = Paint::solid(kRed);
    ir::Shape rounded = rect;
    rounded.primitive->rx = 0.5;

    std::string out;
    // The flag decides whether the element carries its own fill. Without it, the colour has to
    // come from an enclosing group.
    svg::write_shape(o, out, circle, true, none);
    svg::write_shape(o, out, circle, false, none);
    svg::write_shape(o, out, ellipse, true, none);
    svg::write_shape(o, out, rect, true, none);
    svg::write_shape(o, out, rounded, true, none);
    EXPECT_EQ(out,
              "<circle cx=\"5\" cy=\"5.5\" r=\"2.25\" fill=\"#00FF00\"/>\n"
              "<circle cx=\"5\" cy=\"5.5\" r=\"2.25\"/>\n"
              "<ellipse cx=\"1\" cy=\"2\" rx=\"3.46\" ry=\"4\" fill=\"#0000FF\"/>\n"
              "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#FF0000\"/>\n"
              "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\".5\" fill=\"#FF0000\"/>\n");
}

TEST(SvgShapes, ColorTextIsUpperCaseHexWithoutAlpha) {
    // 10 must be padded to 0A, and the alpha of 3 leaves no trace.
    EXPECT_EQ(svg::color_text({10, 127, 255, 3}), "#0A7FFF");
}

struct SeamCase {
    std::optional<int32_t> precision;
    double width;
    const char* attrs;
};

void PrintTo(const SeamCase& c, std::ostream* os) {
    *os << c.width << " p" << (c.precision ? std::to_string(*c.precision) : std::string("none"));
}

class SeamStrokes : public testing::TestWithParam<SeamCase> {};

TEST_P(SeamStrokes, StrokeWidthUsesThePathPrecision) {
    SvgOptions o = options(1, false);
    o.seam_strokes = true;
    o.seam_width = GetParam().width;
    o.path_precision = GetParam().precision;
    // Whether there is a stroke depends on the unrounded width: 0.25 at no decimals still writes
    // one, with a printed width of 0, while a width of 0 writes none. At one decimal 0.25 scales
    // to 2.5 and prints as .3.
    EXPECT_EQ(svg::write_paint(o, square(Paint::solid(kRed)), {}), GetParam().attrs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamStrokes,
    testing::Values(
        SeamCase{2, 0.25, R"(fill="#FF0000" stroke="#FF0000" stroke-width=".25" stroke-linejoin="round")"},
        SeamCase{std::nullopt, 0.25,
                 R"(fill="#FF0000" stroke="#FF0000" stroke-width=".25" stroke-linejoin="round")"},
        SeamCase{1, 0.25, R"(fill="#FF0000" stroke="#FF0000" stroke-width=".3" stroke-linejoin="round")"},
        SeamCase{0, 0.25, R"(fill="#FF0000" stroke="#FF0000" stroke-width="0" stroke-linejoin="round")"},
        SeamCase{2, 0.0, R"(fill="#FF0000")"}));

TEST(SvgWriter, SeamStrokesOnWholeShapeElement) {
    SvgOptions o = options(1, false);
    // The width is left at its default, which the expected text shows as .25.
    o.seam_strokes = true;
    EXPECT_EQ(body(o, doc_of({square(Paint::solid(kRed))})),
              "<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"#FF0000\" stroke=\"#FF0000\" stroke-width=\".25\" "
              "stroke-linejoin=\"round\"/>\n");
}

Gradient linear_rgb() {
    return Gradient::linear({{0.0, kRed}, {0.5, kGreen}, {1.0, kBlue}}, 0, 0, 10, 0.5);
}
// Contains the id g0, so it matches only where this gradient is the first one used.
const std::string kLinearDef =
    "<linearGradient id=\"g0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"10\" y2=\".5\">"
    "<stop offset=\"0\" stop-color=\"#FF0000\"/><stop offset=\".5\" stop-color=\"#00FF00\"/>"
    "<stop offset=\"1\" stop-color=\"#0000FF\"/></linearGradient>";

TEST(SvgGradients, DefinitionTextsAreExact) {
    // The offset keeps four decimals and becomes .1235, while the centre's 5.004 follows the path
    // precision of 2 and becomes 5.
    const Gradient radial = Gradient::radial({{0.123456, kRed}, {1.0, kBlue}}, 5, 5.004, 3.5);
    const ir::Document d = doc_of(
        {square(Paint::gradient(0, kGreen)), square(Paint::gradient(1, kGreen), 20)}, {linear_rgb(), radial});
    EXPECT_EQ(body(options(1), d),
              "<defs>" + kLinearDef +
                  "<radialGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" cx=\"5\" cy=\"5\" r=\"3.5\">"
                  "<stop offset=\".1235\" stop-color=\"#FF0000\"/><stop offset=\"1\" stop-color=\"#0000FF\"/>"
                  "</radialGradient></defs>\n"
                  "<g fill=\"url(#g0)\">\n<path d=\"M0,0L10,0l0,10L0,10Z\"/>\n</g>\n"
                  "<g fill=\"url(#g1)\">\n<path d=\"M20,0L30,0l0,10L20,10Z\"/>\n</g>\n");
}

TEST(SvgGradients, StopOffsetsKeepFourDecimalsWhateverThePathPrecision) {
    SvgOptions o = options(1);
    o.path_precision = 0;
    // At precision 0 the ends 0.4 and 10.6 turn into 0 and 11. Offsets rounded the same way would
    // move the stops to 0 and 1 and change the picture.
    const Gradient g = Gradient::linear({{0.123456, kRed}, {0.5, kBlue}}, 0.4, 0, 10.6, 0);
    const std::string svg = svg::write_document(o, doc_of({square(Paint::gradient(0, kRed))}, {g}));
    EXPECT_NE(svg.find("x1=\"0\" y1=\"0\" x2=\"11\" y2=\"0\"><stop offset=\".1235\""), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<stop offset=\".5\""), std::string::npos) << svg;
}

TEST(SvgGradients, IdenticalDefinitionsAreWrittenOnceAndShared) {
    // The two list entries give the same text, so both shapes refer to g0. Their fallback colours
    // differ and play no part in this.
    const ir::Document d = doc_of({square(Paint::gradient(0, kRed)), square(Paint::gradient(1, kBlue), 20)},
                                  {linear_rgb(), linear_rgb()});
    EXPECT_EQ(body(options(1, false), d), "<defs>" + kLinearDef + "</defs>\n" +
                                              "<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"url(#g0)\"/>\n"
                                              "<path d=\"M20,0L30,0l0,10L20,10Z\" fill=\"url(#g0)\"/>\n");
}

TEST(SvgGradients, NumbersFollowFirstUseAndUnusedAreOmitted) {
    const Gradient a = Gradient::linear({{0.0, kRed}, {1.0, kBlue}}, 0, 0, 1, 0);
    const Gradient b = Gradient::linear({{0.0, kGreen}, {1.0, kBlue}}, 0, 0, 2, 0);
    const Gradient c = Gradient::radial({{0.0, kRed}}, 1, 1, 1);
    // List index 2 is used first and becomes g0, index 0 becomes g1, and index 1 is not used. The
    // third shape goes back to g0.
    const ir::Document d = doc_of({square(Paint::gradient(2, kRed)), square(Paint::gradient(0, kRed), 20),
                                   square(Paint::gradient(2, kRed), 40)},
                                  {a, b, c});
    const std::string out = body(options(1, false), d);
    // A reverse search limited to position 0 can match at the very start alone, so this also shows
    // that the definitions come first.
    EXPECT_EQ(out.rfind("<defs><radialGradient id=\"g0\"", 0), 0u) << out;
    EXPECT_NE(
        out.find("<linearGradient id=\"g1\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"1\""),
        std::string::npos);
    // Among the three gradients just b has an x2 of 2, so this text would give it away.
    EXPECT_EQ(out.find("x2=\"2\""), std::string::npos) << "unused gradient written";
    EXPECT_NE(out.find("<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"url(#g0)\"/>\n"
                       "<path d=\"M20,0L30,0l0,10L20,10Z\" fill=\"url(#g1)\"/>\n"
                       "<path d=\"M40,0L50,0l0,10L40,10Z\" fill=\"url(#g0)\"/>\n"),
              std::string::npos)
        << out;
}

TEST(SvgGradients, IndexPastTheListFallsBackToItsColour) {
    // The list has one entry and the index is 5, so the paint's own colour is written. With no
    // gradient in use, there is no defs element either.
    const ir::Document d = doc_of({square(Paint::gradient(5, kBlue))}, {linear_rgb()});
    EXPECT_EQ(body(options(1, false), d), "<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"#0000FF\"/>\n");
}

TEST(SvgGradients, OutlineStyleWritesNoDefinitionsAndStrokesTheFallback) {
    SvgOptions o = options(1, false);
    // Shapes are now stroked in the plain colour of their paint, so 128, 0, 128 shows up as
    // #800080. Nothing refers to the gradient any more, and its definition is left out.
    o.outline = true;
    const ir::Document d = doc_of(
        {square(Paint::gradient(0, {128, 0, 128, 255})), square(Paint::solid(kRed), 20)}, {linear_rgb()});
    EXPECT_EQ(body(o, d),
              "<path d=\"M0,0L10,0l0,10L0,10Z\" fill=\"none\" stroke=\"#800080\" stroke-width=\"1\"/>\n"
              "<path d=\"M20,0L30,0l0,10L20,10Z\" fill=\"none\" stroke=\"#FF0000\" stroke-width=\"1\"/>\n");
}

TEST(SvgGroups, GroupByFillGivesEveryRunItsGroup) {
    // A run is a stretch of neighbouring shapes with the same fill. SVG paints in document order,
    // so the last red square cannot join the first group without moving below the blue one.
    const ir::Document d = doc_of({square(Paint::solid(kRed)), square(Paint::solid(kRed), 20),
                                   square(Paint::solid(kBlue), 40), square(Paint::solid(kRed), 60)});
    EXPECT_EQ(body(options(1), d),
              "<g fill=\"#FF0000\">\n<path d=\"M0,0L10,0l0,10L0,10Z\"/>\n<path "
              "d=\"M20,0L30,0l0,10L20,10Z\"/>\n</g>\n"
              "<g fill=\"#0000FF\">\n<path d=\"M40,0L50,0l0,10L40,10Z\"/>\n</g>\n"
              "<g fill=\"#FF0000\">\n<path d=\"M60,0L70,0l0,10L60,10Z\"/>\n</g>\n");
}

TEST(SvgGroups, Level2AloneGroupsOnlyRunsOfTwoOrMore) {
    const ir::Document d =
        doc_of({square(Paint::solid(kRed)), square(Paint::solid(kRed), 20), square(Paint::solid(kBlue), 40)});
    // The two red squares share one fill on their group, while the single blue square keeps its
    // own attribute, which is shorter than a group around it.
    EXPECT_EQ(body(options(2, false), d),
              "<g fill=\"#FF0000\">\n<path d=\"M0,0H10V10H0Z\"/>\n<path d=\"M20,0H30V10H20Z\"/>\n</g>\n"
              "<path d=\"M40,0H50V10H40Z\" fill=\"#0000FF\"/>\n");
}

TEST(SvgGroups, EmptyPathStillOpensAndClosesItsGroup) {
    ir::Shape empty;
    empty.paint = Paint::solid(kRed);
    // A subpath without segments gives empty path data, and no path element is written for it. The
    // group is opened for the paint all the same.
    empty.subpaths.emplace_back();
    EXPECT_EQ(body(options(1), doc_of({empty})), "<g fill=\"#FF0000\">\n</g>\n");
    EXPECT_EQ(body(options(1, false), doc_of({empty})), "");
}

TEST(SvgGroups, SolidAndGradientWithSameColourAreDifferentRuns) {
    const ir::Document d =
        doc_of({square(Paint::solid(kRed)), square(Paint::gradient(0, kRed), 20)}, {linear_rgb()});
    // At level 2 a run of two would be put in a group and lose its fill attributes, so finding
    // both attributes proves that there are two runs.
    const std::string out = body(options(2, false), d);
    EXPECT_NE(out.find("<path d=\"M0,0H10V10H0Z\" fill=\"#FF0000\"/>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<path d=\"M20,0H30V10H20Z\" fill=\"url(#g0)\"/>\n"), std::string::npos) << out;
}

TEST(SvgWriter, HugePrecisionNeverPrintsNanOrInf) {
    // Up to 308 decimals the rounded value is printed with all its decimals
    // (0.1 shows its exact binary expansion); from 309 on it stays unrounded.
    for (int32_t p : {308, 309, 400, 65536, 2147483647}) {
        SvgOptions o = options(1, false);
        // At 308 decimals 0.1 * 1e308 is finite and gets rounded, but 1e300 * 1e308 overflows, so
        // both ways of printing meet in one path.
        o.path_precision = p;
        const ir::Document d =
            doc_of({shape_of(polygon({{0.1, 0.2}, {1e300, -0.5}}), Paint::gradient(0, kRed))},
                   {Gradient::linear({{0.5, kRed}}, 0.25, 0, 1, 0)});
        const std::string out = body(o, d);
        EXPECT_EQ(out.find("nan"), std::string::npos) << p;
        EXPECT_EQ(out.find("inf"), std::string::npos) << p;
        const std::string x = p == 308 ? ".1000000000000000055511151231257827021181583404541015625" : ".1";
        // The 8 is the length of the closing defs tag with its newline: the path must follow the
        // definitions directly.
        EXPECT_EQ(out.find("<path d=\"M" + x + ","), out.find("</defs>\n") + 8) << p;
        // In a double 1e300 - 0.1 is 1e300 again, so the relative form is no shorter and the
        // absolute L stays.
        EXPECT_NE(out.find("L1" + std::string(300, '0') + "-.5Z\" fill=\"url(#g0)\"/>\n"), std::string::npos)
            << p;
        EXPECT_NE(out.find("x1=\".25\""), std::string::npos) << p;
    }
}

TEST(SvgWriter, NonFiniteCoordinatesPrintAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ir::Document d = doc_of({shape_of(
        polygon({{nan, 1}, {std::numeric_limits<double>::infinity(), 2}}, false), Paint::solid(kRed))});
    // Just the bad coordinate turns into 0; the finite one beside it is kept, and the segment is
    // still written.
    EXPECT_EQ(body(options(0, false), d), "<path d=\"M0,1L0,2\" fill=\"#FF0000\"/>\n");
}

}  // namespace
