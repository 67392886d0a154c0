/*
 * Builds boundary graphs from small letter maps and checks their nodes, segments and slots against
 * values worked out by hand. Borders between labels become chains where they run from node to
 * node, and rings where they close without meeting one. The first tests pin down exact points,
 * side labels, directions and slot links; the parameterised suite then checks only counts and
 * segment order. Coordinates are lattice corners, with y growing downwards, so a w x h map spans
 * (0, 0) to (w, h).
 */
#include "mosaic/graph/boundary_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "label_fixture.h"

using namespace shapewell;
using fixture::label_map;
using mosaic::BoundarySegment;
using mosaic::kNoLabel;
using mosaic::LatticePoint;
using mosaic::graph::BoundaryGraph;
using mosaic::graph::build_graph;
using mosaic::graph::NodeSlot;
using Rows = std::vector<std::string>;

namespace {

std::vector<LatticePoint> pts(std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
    std::vector<LatticePoint> out;
    for (auto [x, y] : list) out.push_back({x, y});
    return out;
}

TEST(BoundaryGraph, SingleRegionIsOneRingAlongTheBorder) {
    const BoundaryGraph g = build_graph(label_map({"aaa", "aaa"}));
    EXPECT_TRUE(g.nodes.empty());
    ASSERT_EQ(g.segments.size(), 1u);
    const BoundarySegment& ring = g.segments[0];
    EXPECT_EQ(ring.kind, BoundarySegment::Kind::Ring);
    // Straight stretches keep their intermediate lattice points. The border of a 3 x 2 map is 10
    // unit steps, so the ring has 11 points, the first one repeated at the end.
    EXPECT_EQ(ring.points,
              pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}));
    // The ring runs clockwise, which keeps the region on its right and the outside on its left.
    EXPECT_EQ(ring.left, kNoLabel);
    EXPECT_EQ(ring.right, 0u);
    // Directions are numbered clockwise from up: 0 up, 1 right, 2 down, 3 left. The first step
    // here goes right and the last one goes up.
    EXPECT_EQ(ring.first_direction, 1);
    EXPECT_EQ(ring.last_direction, 0);
}

TEST(BoundaryGraph, TwoPixelsGiveTwoBorderNodesAndThreeChains) {
    const BoundaryGraph g = build_graph(label_map({"ab"}));
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0].x, 1u);
    EXPECT_EQ(g.nodes[0].y, 0u);
    EXPECT_EQ(g.nodes[1].x, 1u);
    EXPECT_EQ(g.nodes[1].y, 1u);
    ASSERT_EQ(g.segments.size(), 3u);

    struct Expected {
        std::vector<LatticePoint> points;
        uint32_t left, right;
        uint8_t first, last;
    };
    // The segments come in the order of node 0's slots: right, down, left. The middle one runs
    // down between the pixels, so b (label 1) lies on its left and a (label 0) on its right.
    const Expected expected[] = {
        {pts({{1, 0}, {2, 0}, {2, 1}, {1, 1}}), kNoLabel, 1, 1, 3},
        {pts({{1, 0}, {1, 1}}), 1, 0, 2, 2},
        {pts({{1, 0}, {0, 0}, {0, 1}, {1, 1}}), 0, kNoLabel, 3, 1},
    };
    for (size_t i = 0; i < 3; ++i) {
        const BoundarySegment& s = g.segments[i];
        EXPECT_EQ(s.kind, BoundarySegment::Kind::Chain) << i;
        EXPECT_EQ(s.points, expected[i].points) << i;
        EXPECT_EQ(s.left, expected[i].left) << i;
        EXPECT_EQ(s.right, expected[i].right) << i;
        EXPECT_EQ(s.first_direction, expected[i].first) << i;
        EXPECT_EQ(s.last_direction, expected[i].last) << i;
        EXPECT_EQ(s.start_node, 0u) << i;
        EXPECT_EQ(s.end_node, std::optional<uint32_t>(1u)) << i;
    }
    // Node 0 leaves right, down and left; node 1 receives from right, up and left.
    EXPECT_FALSE(g.nodes[0].slots[0].has_value());
    EXPECT_EQ(g.nodes[0].slots[1], (NodeSlot{0, true}));
    EXPECT_EQ(g.nodes[0].slots[2], (NodeSlot{1, true}));
    EXPECT_EQ(g.nodes[0].slots[3], (NodeSlot{2, true}));
    // A slot is indexed by the side of the node on which the segment lies, not by its direction of
    // travel. Segment 0 arrives heading left (3), so it fills the slot opposite, 1. The flag is
    // true at a segment's start and false at its end.
    EXPECT_EQ(g.nodes[1].slots[1], (NodeSlot{0, false}));
    EXPECT_EQ(g.nodes[1].slots[0], (NodeSlot{1, false}));
    EXPECT_EQ(g.nodes[1].slots[3], (NodeSlot{2, false}));
    EXPECT_FALSE(g.nodes[1].slots[2].has_value());
}

struct CountCase {
    const char* name;
    Rows rows;
    size_t nodes;
    size_t chains;
    size_t rings;
};

class GraphCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(GraphCounts, NodesChainsAndRings) {
    const BoundaryGraph g = build_graph(label_map(GetParam().rows));
    size_t chains = 0, rings = 0;
    for (const BoundarySegment& s : g.segments) (s.kind == BoundarySegment::Kind::Chain ? chains : rings)++;
    EXPECT_EQ(g.nodes.size(), GetParam().nodes);
    EXPECT_EQ(chains, GetParam().chains);
    EXPECT_EQ(rings, GetParam().rings);
    // Chains come first, rings after them.
    bool seen_ring = false;
    for (const BoundarySegment& s : g.segments) {
        if (s.kind == BoundarySegment::Kind::Ring)
            seen_ring = true;
        else
            EXPECT_FALSE(seen_ring);
    }
}

// The counts can be checked by node degree: a border node has three edges and a crossing four, and
// each chain has two ends. The checkerboard gives (4 * 3 + 4) / 2 = 8 chains, the stripe 4 * 3 / 2
// = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphCounts,
    ::testing::Values(CountCase{"Empty", {"...", "..."}, 0, 0, 0},
                      // Four border nodes and the crossing in the middle with four edges.
                      CountCase{"Checkerboard", {"ab", "ba"}, 5, 8, 0},
                      CountCase{"Island", {"aaa", "aba", "aaa"}, 0, 0, 2},
                      // Uncovered pixels act like the outside: two separate rings.
                      CountCase{"UncoveredGap", {"a.a"}, 0, 0, 2},
                      CountCase{"FourLabelsMeet", {"ab", "cd"}, 5, 8, 0},
                      CountCase{"StripeAcross", {"aaa", "bbb", "aaa"}, 4, 6, 0}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(BoundaryGraph, CheckerboardCrossingHasFourSlots) {
    const BoundaryGraph g = build_graph(label_map({"ab", "ba"}));
    const auto centre =
        std::find_if(g.nodes.begin(), g.nodes.end(), [](const auto& n) { return n.x == 1 && n.y == 1; });
    // Must hold before centre is dereferenced below.
    ASSERT_NE(centre, g.nodes.end());
    // Equal labels touch only diagonally here, so all four edges at the centre separate a from b
    // and none of them drops out.
    for (const auto& slot : centre->slots) EXPECT_TRUE(slot.has_value());
}

TEST(BoundaryGraph, IslandRingStartsAtItsTopLeftCorner) {
    const BoundaryGraph g = build_graph(label_map({"aaa", "aba", "aaa"}));
    ASSERT_EQ(g.segments.size(), 2u);
    // Segment 0 is the ring along the outer border; the enclosed one follows it.
    const BoundarySegment& island = g.segments[1];
    EXPECT_EQ(island.points, pts({{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}));
    EXPECT_EQ(island.left, 0u);   // the surrounding region
    EXPECT_EQ(island.right, 1u);  // the island, enclosed on the right
}

}  // namespace
