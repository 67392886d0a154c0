/*
 * Checks that path edges running along the border of the document are cut out, so that an outline
 * does not trace the picture frame. Small documents of 20 x 10 go through OutlineStylePass, whose
 * argument is the distance at which an edge still counts as lying on the border. Cutting turns
 * closed subpaths into open runs, and a shape left without subpaths is removed. The remaining
 * tests cover holes, the data kept beside the path, and the tolerance.
 */
#include "editable/outline_style_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shapewell/ir_print.h"

using namespace shapewell;
using editable::OutlineStylePass;

namespace {

using Seg = ir::Segment;

// Each inner list becomes one shape. The borders that the cases refer to are x = 0, x = 20, y = 0
// and y = 10.
ir::Document doc_of(std::vector<std::vector<ir::Subpath>> shapes) {
    ir::Document d;
    d.width = 20;
    d.height = 10;
    for (auto& subpaths : shapes) {
        ir::Shape s;
        s.subpaths = std::move(subpaths);
        s.paint = Paint::solid({0, 0, 255, 255});
        d.shapes.push_back(std::move(s));
    }
    return d;
}

const ir::Subpath kFrame{Seg::move_to({0, 0}), Seg::line_to({20, 0}), Seg::line_to({20, 10}),
                         Seg::line_to({0, 10}), Seg::close()};
// The hole stays at least 3 away from the borders, beyond the 0.5 used with it, so it comes
// through unchanged.
const ir::Subpath kHole{Seg::move_to({5, 3}), Seg::line_to({5, 6}), Seg::line_to({9, 6}),
                        Seg::line_to({9, 3}), Seg::close()};

struct CutCase {
    std::string name;
    ir::Subpath in;
    std::vector<ir::Subpath> out;
};

// gtest finds this overload by argument lookup and prints the case name instead of the raw
// contents.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class OutlineCuts : public testing::TestWithParam<CutCase> {};

TEST_P(OutlineCuts, BorderEdgesAreRemoved) {
    const CutCase& c = GetParam();
    ir::Document d = doc_of({{c.in}, {kHole}});  // a second shape keeps the document non-empty
    OutlineStylePass(0.5).apply(d);
    // An empty list means the shape itself must go, which moves the hole's shape to index 0.
    if (c.out.empty()) {
        ASSERT_EQ(d.shapes.size(), 1u);
        EXPECT_EQ(d.shapes[0].subpaths, std::vector<ir::Subpath>{kHole});
    } else {
        ASSERT_EQ(d.shapes.size(), 2u);
        EXPECT_EQ(d.shapes[0].subpaths, c.out);
    }
}

// In the wrapping case the cut edge runs from (0.2, 3) to (0.3, 7). The run starts at its end and
// passes the old closing edge, which has to become an explicit line_to (3, 3), since an open run
// cannot use close. For the cubics, the middle of the inward one is at y = 0.25 * 10 + 0.75 * 8 =
// 8.5, 1.5 from the border, so just its closing edge goes. With control points at 9.6 the middle
// is at 9.7, within 0.5, and the curve is cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutlineCuts,
    testing::Values(
        CutCase{"frame disappears", kFrame, {}},
        CutCase{"square along the left border opens there",
                {Seg::move_to({0, 2}), Seg::line_to({4, 2}), Seg::line_to({4, 6}), Seg::line_to({0, 6}),
                 Seg::close()},
                // the border edge is the closing one, (0,6) -> (0,2): the run starts at its end
                {{Seg::move_to({0, 2}), Seg::line_to({4, 2}), Seg::line_to({4, 6}), Seg::line_to({0, 6})}}},
        CutCase{
            "closed run wraps round the end of the edge list",
            {Seg::move_to({3, 3}), Seg::line_to({0.2, 3}), Seg::line_to({0.3, 7}), Seg::line_to({3, 7}),
             Seg::close()},
            {{Seg::move_to({0.3, 7}), Seg::line_to({3, 7}), Seg::line_to({3, 3}), Seg::line_to({0.2, 3})}}},
        CutCase{
            "open subpath cut in two",
            {Seg::move_to({3, 3}), Seg::line_to({3, 10}), Seg::line_to({8, 10}), Seg::line_to({8, 4})},
            {{Seg::move_to({3, 3}), Seg::line_to({3, 10})}, {Seg::move_to({8, 10}), Seg::line_to({8, 4})}}},
        CutCase{"cubic bulging inwards stays",
                {Seg::move_to({4, 10}), Seg::cubic_to({6, 8}, {10, 8}, {12, 10}), Seg::close()},
                {{Seg::move_to({4, 10}), Seg::cubic_to({6, 8}, {10, 8}, {12, 10})}}},
        CutCase{"cubic along the border goes",
                {Seg::move_to({4, 10}), Seg::cubic_to({6, 9.6}, {10, 9.6}, {12, 10}), Seg::line_to({8, 5}),
                 Seg::close()},
                {{Seg::move_to({12, 10}), Seg::line_to({8, 5}), Seg::line_to({4, 10})}}},
        CutCase{"touching the border at points only",
                {Seg::move_to({0, 5}), Seg::line_to({5, 0}), Seg::line_to({10, 5}), Seg::line_to({5, 10}),
                 Seg::close()},
                {{Seg::move_to({0, 5}), Seg::line_to({5, 0}), Seg::line_to({10, 5}), Seg::line_to({5, 10}),
                  Seg::close()}}},
        CutCase{"right and bottom borders",
                {Seg::move_to({15, 5}), Seg::line_to({20, 5}), Seg::line_to({20, 10}), Seg::line_to({15, 10}),
                 Seg::close()},
                {{Seg::move_to({15, 10}), Seg::line_to({15, 5}), Seg::line_to({20, 5})}}}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Parameterized test names may not contain spaces.
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// Here frame and hole share one shape. Losing the frame must neither remove the shape nor open the
// hole.
TEST(OutlineStylePass, FrameWithHolesKeepsTheHolesClosed) {
    ir::Document d = doc_of({{kFrame, kHole}});
    OutlineStylePass(0.5).apply(d);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].subpaths, std::vector<ir::Subpath>{kHole});
}

TEST(OutlineStylePass, PrimitiveAndPaintStay) {
    ir::Document d = doc_of({{{Seg::move_to({0, 2}), Seg::line_to({4, 2}), Seg::line_to({4, 6}),
                               Seg::line_to({0, 6}), Seg::close()}}});
    // The left edge of this square is cut, as in the second case above, but the primitive still
    // describes the full square and has to survive along with the paint.
    d.shapes[0].primitive = ir::Primitive::rect(0, 2, 4, 4, 0);
    OutlineStylePass(0.5).apply(d);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].primitive, ir::Primitive::rect(0, 2, 4, 4, 0));
    EXPECT_EQ(d.shapes[0].paint, Paint::solid({0, 0, 255, 255}));
}

TEST(OutlineStylePass, ToleranceScalesWithUpscale) {
    // An edge 1.5 inside the left border is on it at tolerance 2 (upscale 4), not at 0.5.
    const ir::Subpath near_left{Seg::move_to({1.5, 2}), Seg::line_to({1.5, 7}), Seg::line_to({6, 7}),
                                Seg::close()};
    ir::Document narrow = doc_of({{near_left}});
    OutlineStylePass(0.5).apply(narrow);
    // At 0.5 the subpath is returned as it was, including its close.
    EXPECT_EQ(narrow.shapes[0].subpaths, std::vector<ir::Subpath>{near_left});
    ir::Document wide = doc_of({{near_left}});
    // The edge at x = 1.5 is now cut. The run begins at its lower end (1.5, 7), and the closing
    // edge is written out as the line back to (1.5, 2).
    OutlineStylePass(2.0).apply(wide);
    EXPECT_EQ(
        wide.shapes[0].subpaths,
        (std::vector<ir::Subpath>{{Seg::move_to({1.5, 7}), Seg::line_to({6, 7}), Seg::line_to({1.5, 2})}}));
}

TEST(OutlineStylePass, SubpathsWithoutEdgesStayAndEmptyShapesGo) {
    // A lone move_to has no edge to test and is kept, while the second shape arrives with no
    // subpaths and is dropped.
    ir::Document d = doc_of({{{Seg::move_to({3, 3})}}, {}});
    OutlineStylePass(0.5).apply(d);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].subpaths, std::vector<ir::Subpath>{{Seg::move_to({3, 3})}});
}

}  // namespace
