/*
 * Checks how a label map turns into an ir::Document of shapes and subpaths. The letter grids pass
 * through label_map and with_mosaic into the local compose helper, which calls mosaic::compose
 * with a ChainFitter. Using the pixel fitter keeps one vertex per pixel corner, so expected paths
 * can be written out exactly. Stub fitters and a simplifier that count calls or return nothing
 * test the flow between the stages. Later tests go below compose, to append_fitted, component_map
 * and face_component, which deal with path direction and pixel ownership.
 */
#include "mosaic/compose.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ir_print.h"
#include "label_fixture.h"
#include "mosaic/compose/append_fitted.h"
#include "mosaic/face/face.h"
#include "mosaic/fit/chain_fitters.h"
#include "mosaic/graph/boundary_graph.h"
#include "mosaic/mosaic_regions.h"

using namespace shapewell;
using fixture::label_map;
using mosaic::BoundarySegment;
using Rows = std::vector<std::string>;

namespace {

using Seg = ir::Segment;

// These three builders let an expected subpath read like path data: a move, some lines, a close.
Seg M(double x, double y) {
    return Seg::move_to({x, y});
}
Seg L(double x, double y) {
    return Seg::line_to({x, y});
}
Seg Z() {
    return Seg::close();
}

// A segmentation whose mosaic is the given map as it is (no merging).
Segmentation with_mosaic(const mosaic::LabelMap& map, std::vector<Gradient> gradients = {}) {
    // Width and height are copied from the map because compose reports the document size even when
    // no region exists. Setting s.mosaic is what makes compose work on this map; the test that
    // leaves it null gets regions built from s.regions instead.
    Segmentation s;
    s.width = map.width;
    s.height = map.height;
    auto regions = std::make_shared<mosaic::MosaicRegions>();
    regions->label_map = map;
    regions->gradients = std::move(gradients);
    s.mosaic = regions;
    return s;
}

// Counts the calls of each entry and delegates to the pixel fitter.
class CountingFitter final : public ChainFitter {
public:
    StageInfo info() const override { return {"CountingFitter", {}}; }
    FittedPath fit_chain(const BoundarySegment& s) override {
        ++chains;
        // A wrong kind throws, and gtest reports the escaping exception as a failure, so a
        // misrouted segment cannot hide behind matching totals.
        if (s.kind != BoundarySegment::Kind::Chain) throw std::logic_error("ring sent to the chain entry");
        return inner.fit_chain(s);
    }
    FittedPath fit_ring(const BoundarySegment& s) override {
        ++rings;
        if (s.kind != BoundarySegment::Kind::Ring) throw std::logic_error("chain sent to the ring entry");
        return inner.fit_ring(s);
    }
    int chains = 0, rings = 0;
    mosaic::fit::PixelFitter inner;
};

// Records which entry saw which kind of path and passes it on.
class RecordingSimplifier final : public PathSimplifier {
public:
    StageInfo info() const override { return {"RecordingSimplifier", {}}; }
    FittedPath simplify_first(const FittedPath& p) override {
        // The path is returned unchanged, so adding this simplifier only counts calls and leaves
        // the geometry alone.
        ++first;
        return p;
    }
    FittedPath simplify_second(const FittedPath& p) override {
        ++second;
        return p;
    }
    int first = 0, second = 0;
};

// Only outline_style departs from the default settings. The threshold and gradient settings are
// passed separately as well as inside settings, so both must come from the same object to agree.
ir::Document compose(const Segmentation& s, ChainFitter& fitter, bool outline = false,
                     const std::vector<std::unique_ptr<PathSimplifier>>& simplifiers = {}) {
    mosaic::MosaicSettings settings;
    settings.outline_style = outline;
    return mosaic::compose(s, fitter, settings.merge_threshold, simplifiers, settings.gradients, settings);
}

ir::Document compose_pixels(const Rows& rows, bool outline = false) {
    mosaic::fit::PixelFitter f;
    return compose(with_mosaic(label_map(rows)), f, outline);
}

TEST(Compose, SingleRegionIsOneSubpathDownTheLeftEdgeFirst) {
    const ir::Document d = compose_pixels({"aaa", "aaa"});
    EXPECT_EQ(d.width, 3u);
    EXPECT_EQ(d.height, 2u);
    ASSERT_EQ(d.shapes.size(), 1u);
    ASSERT_EQ(d.shapes[0].subpaths.size(), 1u);
    // A 3 by 2 block has a perimeter of 10 unit edges, hence one move, ten lines and a close. The
    // last line returns to (0, 0) explicitly before the close, and collinear points stay because
    // the pixel fitter does not simplify.
    EXPECT_EQ(d.shapes[0].subpaths[0], (ir::Subpath{M(0, 0), L(0, 1), L(0, 2), L(1, 2), L(2, 2), L(3, 2),
                                                    L(3, 1), L(3, 0), L(2, 0), L(1, 0), L(0, 0), Z()}));
    EXPECT_EQ(d.shapes[0].paint, label_map({"a"}).paints[0]);
    EXPECT_FALSE(d.shapes[0].primitive.has_value());
}

// The ring around b is one boundary used by two shapes. The hole goes from (1, 1) to (2, 1) first,
// while b's own outline goes to (1, 2) first, so the same corners appear in opposite order.
TEST(Compose, EnclosedRegionSharesTheHoleReversed) {
    const ir::Document d = compose_pixels({"aaa", "aba", "aaa"});
    ASSERT_EQ(d.shapes.size(), 2u);
    ASSERT_EQ(d.shapes[0].subpaths.size(), 2u);  // outer boundary, then the hole
    const ir::Subpath hole{M(1, 1), L(2, 1), L(2, 2), L(1, 2), L(1, 1), Z()};
    EXPECT_EQ(d.shapes[0].subpaths[1], hole);
    ASSERT_EQ(d.shapes[1].subpaths.size(), 1u);
    EXPECT_EQ(d.shapes[1].subpaths[0], (ir::Subpath{M(1, 1), L(1, 2), L(2, 2), L(2, 1), L(1, 1), Z()}));
}

// A dot is a pixel without a label. It still cuts a second subpath into the surrounding shape, but
// has no paint and so yields no shape of its own.
TEST(Compose, UncoveredHoleGivesAHoleAndNoShape) {
    const ir::Document d = compose_pixels({"aaa", "a.a", "aaa"});
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].subpaths.size(), 2u);
}

struct PathCountCase {
    const char* name;
    Rows rows;
    // One entry per shape, in output order; an empty list means that no shape is expected.
    std::vector<size_t> subpaths_per_shape;
};

class ComposeShapes : public ::testing::TestWithParam<PathCountCase> {};

TEST_P(ComposeShapes, ShapesAndSubpaths) {
    const ir::Document d = compose_pixels(GetParam().rows);
    std::vector<size_t> counts;
    for (const ir::Shape& s : d.shapes) counts.push_back(s.subpaths.size());
    EXPECT_EQ(counts, GetParam().subpaths_per_shape);
}

// Counts follow from connected pieces and their holes. In RingAroundTwoIslands the surrounding a
// has an outer boundary plus two holes, giving 3, and b and c give 1 each. In Checkerboard both
// diagonals join, so four pixels make two shapes, not four.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeShapes,
    ::testing::Values(PathCountCase{"Empty", {"...", "..."}, {}},
                      PathCountCase{"TwoSeparatePieces", {"a.a"}, {1, 1}},
                      // Diagonal contact joins: one piece, one subpath through the corner.
                      PathCountCase{"DiagonalPieces", {"a.", ".a"}, {1}},
                      PathCountCase{"Checkerboard", {"ab", "ba"}, {1, 1}},
                      PathCountCase{"Stripes", {"aaa", "bbb", "aaa"}, {1, 1, 1}},
                      PathCountCase{"RingAroundTwoIslands", {"aaaaa", "abaca", "aaaaa"}, {3, 1, 1}}),
    [](const ::testing::TestParamInfo<PathCountCase>& info) { return std::string(info.param.name); });

TEST(Compose, DiagonalPiecesPassThroughTheSharedCorner) {
    const ir::Document d = compose_pixels({"a.", ".a"});
    ASSERT_EQ(d.shapes.size(), 1u);
    // The path starts at the shared corner, goes round the upper left pixel, passes (1, 1) again
    // and goes round the lower right one: eight unit edges in a single subpath.
    EXPECT_EQ(d.shapes[0].subpaths[0], (ir::Subpath{M(1, 1), L(1, 0), L(0, 0), L(0, 1), L(1, 1), L(1, 2),
                                                    L(2, 2), L(2, 1), L(1, 1), Z()}));
}

// Order follows rows before columns: the pixel at (2, 0) comes before the one at (0, 2), although
// it lies further right. Both pieces carry the same letter, yet they become separate shapes.
TEST(Compose, SeparatePiecesFollowTheirFirstPixel) {
    const ir::Document d = compose_pixels({"..a", "...", "a.."});
    ASSERT_EQ(d.shapes.size(), 2u);
    EXPECT_EQ(d.shapes[0].subpaths[0][0], M(2, 0));
    EXPECT_EQ(d.shapes[1].subpaths[0][0], M(0, 2));
}

// Expected totals are taken from build_graph on the same map, so the test does not depend on how
// many segments this map has. Fitting a shared boundary once per neighbour would raise the
// fitter's counts above them.
TEST(Compose, EverySegmentIsFittedOnceWithItsEntry) {
    const mosaic::LabelMap map = label_map({"aab", "acb", "aaa"});
    const mosaic::graph::BoundaryGraph g = mosaic::graph::build_graph(map);
    int chains = 0, rings = 0;
    for (const BoundarySegment& s : g.segments) (s.kind == BoundarySegment::Kind::Chain ? chains : rings)++;

    CountingFitter fitter;
    std::vector<std::unique_ptr<PathSimplifier>> simplifiers;
    simplifiers.push_back(std::make_unique<RecordingSimplifier>());
    compose(with_mosaic(map), fitter, false, simplifiers);
    EXPECT_EQ(fitter.chains, chains);
    EXPECT_EQ(fitter.rings, rings);
    // The vector owns the simplifier, so its counters are read back through it. The static_cast is
    // valid because element 0 was created as a RecordingSimplifier just above.
    const auto& rec = static_cast<const RecordingSimplifier&>(*simplifiers[0]);
    EXPECT_EQ(rec.first, chains);
    EXPECT_EQ(rec.second, rings);
}

TEST(Compose, OutlineStyleGivesOneShapePerSegment) {
    const ir::Document d = compose_pixels({"ab"}, true);
    const mosaic::LabelMap map = label_map({"ab"});
    ASSERT_EQ(d.shapes.size(), 3u);
    // Chains stay open; the left label paints, or the right one beside none.
    EXPECT_EQ(d.shapes[0].subpaths[0], (ir::Subpath{M(1, 0), L(2, 0), L(2, 1), L(1, 1)}));
    EXPECT_EQ(d.shapes[0].paint, map.paints[1]);
    // With y growing downward, walking from (1, 0) to (1, 1) has b on the left, so b paints the
    // shared edge. The first segment heads right along the top edge with nothing on its left, so b
    // on its right paints it.
    EXPECT_EQ(d.shapes[1].subpaths[0], (ir::Subpath{M(1, 0), L(1, 1)}));
    EXPECT_EQ(d.shapes[1].paint, map.paints[1]);
    EXPECT_EQ(d.shapes[2].paint, map.paints[0]);

    const ir::Document r = compose_pixels({"a"}, true);
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_EQ(r.shapes[0].subpaths[0].back(), Z());  // rings are closed
}

// The gradient list is passed through even though no shape refers to it, and the size comes from
// the segmentation rather than from any geometry.
TEST(Compose, NoRegionGivesNoShapesButKeepsGradientsAndSize) {
    const std::vector<Gradient> grads{
        Gradient::linear({{0.0, {1, 2, 3, 255}}, {1.0, {4, 5, 6, 255}}}, 0, 0, 1, 1)};
    mosaic::fit::PixelFitter f;
    const ir::Document d = compose(with_mosaic(label_map({"..", ".."}), grads), f);
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_EQ(d.gradients, grads);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 2u);
}

// Here s.mosaic stays null, so compose has to derive the label map from the region masks. The
// single region covers both pixels and must keep its paint.
TEST(Compose, BuildsTheRegionsWhenNoCapPassRan) {
    Segmentation s;
    s.width = 2;
    s.height = 1;
    Region r;
    r.mask = chromafold::BinaryImage(2, 1);
    r.mask.set(0, 0);
    r.mask.set(1, 0);
    r.paint = Paint::solid({9, 8, 7, 255});
    s.regions.push_back(r);
    mosaic::fit::PixelFitter f;
    const ir::Document d = compose(s, f);
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].paint, Paint::solid({9, 8, 7, 255}));
    // The regions built on the way are not stored back into the segmentation.
    EXPECT_FALSE(s.mosaic);
}

// A fitted path that adds nothing leaves no subpath and no shape.
class EmptyFitter final : public ChainFitter {
public:
    StageInfo info() const override { return {"EmptyFitter", {}}; }
    // A single point has no edge to draw, and below an empty curve list has not even a point.
    FittedPath fit_chain(const BoundarySegment&) override { return FittedPath::polyline({{1, 1}}); }
    FittedPath fit_ring(const BoundarySegment&) override { return FittedPath::from_curves({}); }
};

// Both maps do contain regions, so the missing shapes are due to the fitter's empty results and
// not to an empty map.
TEST(Compose, SegmentsThatContributeNothingGiveNoShape) {
    EmptyFitter f;
    EXPECT_TRUE(compose(with_mosaic(label_map({"ab", "ba"})), f).shapes.empty());
    EXPECT_TRUE(compose(with_mosaic(label_map({"aaa", "aba"})), f).shapes.empty());
}

struct AppendCase {
    const char* name;
    FittedPath path;
    // False walks the path from its last point to its first.
    bool forward;
    // True emits a move to the first point walked; false assumes that the subpath already ends
    // there.
    bool start;
    ir::Subpath expected;
};

class AppendFitted : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendFitted, Appends) {
    ir::Subpath sub;
    mosaic::append_fitted(GetParam().path, GetParam().forward, GetParam().start, sub);
    EXPECT_EQ(sub, GetParam().expected);
}

const FittedPath kLine = FittedPath::polyline({{0, 0}, {1, 0}, {1, 2}});
const FittedPath kCurves =
    FittedPath::from_curves({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}});

// Backward from (1, 2) without a start, kLine adds only (1, 0) and (0, 0). Reversing a cubic also
// swaps its controls: the curve from (3, 0) to (3, 3) becomes controls (3, 2), (3, 1) and end (3,
// 0). Paths without any extent add nothing, not even the move.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendFitted,
    ::testing::Values(
        AppendCase{"PolylineForwardStart", kLine, true, true, {M(0, 0), L(1, 0), L(1, 2)}},
        AppendCase{"PolylineBackwardContinue", kLine, false, false, {L(1, 0), L(0, 0)}},
        AppendCase{"OnePointAddsNothing", FittedPath::polyline({{5, 5}}), true, true, {}},
        AppendCase{"NoCurveAddsNothing", FittedPath::from_curves({}), true, true, {}},
        AppendCase{"CurvesForward",
                   kCurves,
                   true,
                   true,
                   {M(0, 0), Seg::cubic_to({1, 0}, {2, 0}, {3, 0}), Seg::cubic_to({3, 1}, {3, 2}, {3, 3})}},
        AppendCase{"CurvesBackward",
                   kCurves,
                   false,
                   true,
                   {M(3, 3), Seg::cubic_to({3, 2}, {3, 1}, {3, 0}), Seg::cubic_to({2, 0}, {1, 0}, {0, 0})}}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// Components join 8-connected pixels of one label, also when two arms meet
// only rows later or touch at a corner; they are numbered by first pixel.
TEST(ComponentMap, JoinsEightConnectedPixelsAndNumbersByFirstPixel) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<uint32_t> expected;
    };
    constexpr uint32_t N = mosaic::kNoLabel;
    // Expected values run row by row. In the first map the two arms look separate until row 2
    // joins them, so both must end as 0. In the fourth, the b at the top left touches no other b
    // and keeps number 0, while the two on the right share number 2.
    const std::vector<Case> cases = {
        {{"a.a", "a.a", "aaa"}, {0, N, 0, 0, N, 0, 0, 0, 0}},
        {{"a..a", ".aa.", "b..b"}, {0, N, N, 0, N, 0, 0, N, 1, N, N, 2}},
        {{"ab", "ba"}, {0, 1, 1, 0}},
        {{"b.a", ".ab", "a.b"}, {0, N, 1, N, 1, 2, 1, N, 2}},
        {{"..", ".."}, {N, N, N, N}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mosaic::face::component_map(label_map(c.rows)), c.expected) << c.rows[0];
}

TEST(FaceComponent, RingBackwardLooksAtTheEnclosedPixel) {
    const mosaic::LabelMap map = label_map({"aaa", "aba", "aaa"});
    const mosaic::graph::BoundaryGraph g = mosaic::graph::build_graph(map);
    const std::vector<uint32_t> comp = mosaic::face::component_map(map);
    EXPECT_EQ(comp, (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // Segment 0 is the outer ring and segment 1 the ring around b. With the last argument true the
    // lookup gives the component outside the ring, with false the one it encloses, so segment 1
    // gives 0 and then 1.
    EXPECT_EQ(mosaic::face::face_component(g, 3, 3, comp, 0, true), mosaic::kNoLabel);  // outside
    EXPECT_EQ(mosaic::face::face_component(g, 3, 3, comp, 0, false), 0u);
    EXPECT_EQ(mosaic::face::face_component(g, 3, 3, comp, 1, true), 0u);
    EXPECT_EQ(mosaic::face::face_component(g, 3, 3, comp, 1, false), 1u);
}

}  // namespace
