// Boundary graph of a label map: every pixel side between two different
// labels (none, i.e. outside the image or uncovered, is a label of its own)
// is a boundary edge on the lattice of pixel corners. Edges are cut at the
// junction vertices where three or four of them meet (nodes) into chains
// from node to node; loops without a node are rings. Each segment separates
// the same two labels all along, so both neighbours can share one fit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "mosaic/boundary_segment.h"
#include "mosaic/label_map.h"

namespace shapewell::mosaic::graph {

// 0 up (0, -1), 1 right (+1, 0), 2 down (0, +1), 3 left (-1, 0).
// Opposite: dir ^ 2; clockwise as displayed: (dir + 1) & 3.
enum Direction : uint8_t { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

inline uint8_t opposite(uint8_t dir) {
    return dir ^ 2u;
}
inline int64_t step_x(uint8_t dir) {
    return dir == kRight ? 1 : dir == kLeft ? -1 : 0;
}
inline int64_t step_y(uint8_t dir) {
    return dir == kDown ? 1 : dir == kUp ? -1 : 0;
}

// Label of pixel (x, y); outside the image reads as none.
inline uint32_t pixel_label(const LabelMap& map, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= int64_t{map.width} || y >= int64_t{map.height}) return kNoLabel;
    return map.labels[static_cast<uint64_t>(y) * map.width + static_cast<uint64_t>(x)];
}

// The pixels on the left and right of the edge leaving vertex (x, y) in
// `dir`, as image coordinates (possibly outside the image).
struct EdgeSides {
    int64_t left_x, left_y, right_x, right_y;
};
EdgeSides edge_sides(int64_t x, int64_t y, uint8_t dir);

struct EdgeLabels {
    uint32_t left = kNoLabel;
    uint32_t right = kNoLabel;
};
EdgeLabels edge_labels(const LabelMap& map, int64_t x, int64_t y, uint8_t dir);

// Bit dir set when the edge leaving (x, y) in dir separates two labels.
// Always 0, 2, 3 or 4 bits.
uint8_t vertex_edges(const LabelMap& map, int64_t x, int64_t y);

struct NodeSlot {
    uint32_t segment = 0;
    bool starts_here = false;  // the segment starts here (else it ends here)
    friend bool operator==(const NodeSlot&, const NodeSlot&) = default;
};

struct BoundaryNode {
    std::array<std::optional<NodeSlot>, 4> slots;  // by direction
    uint32_t x = 0;
    uint32_t y = 0;
};

struct BoundaryGraph {
    std::vector<BoundaryNode> nodes;        // row-major vertex order
    std::vector<BoundarySegment> segments;  // chains (by start node, direction), then rings
};

// Walking state: the map and the visited flags of vertical edges
// ((width + 1) x height, entry (width + 1) y + x runs (x, y)-(x, y + 1)) and
// horizontal edges (width x (height + 1), entry width y + x runs
// (x, y)-(x + 1, y)).
struct GraphBuilder {
    explicit GraphBuilder(const LabelMap& m);
    bool visited(int64_t x, int64_t y, uint8_t dir) const;
    void mark(int64_t x, int64_t y, uint8_t dir);

    const LabelMap& map;
    uint64_t width;
    uint64_t height;
    std::vector<uint8_t> vertical;
    std::vector<uint8_t> horizontal;

private:
    uint64_t flag_index(int64_t x, int64_t y, uint8_t dir, bool* is_vertical) const;
};

struct ChainWalk {
    std::vector<LatticePoint> points;  // start and end included
    uint8_t last_direction = 0;
    uint32_t end_x = 0;
    uint32_t end_y = 0;
};

// Follows boundary edges from (x, y) in `dir`, marking each visited, until
// a node (3 or more boundary edges) or the start vertex is reached.
ChainWalk trace_chain(GraphBuilder& builder, uint32_t x, uint32_t y, uint8_t dir);

// The whole graph. Throws std::logic_error when a lattice invariant breaks
// (it cannot for a consistent map). Once `cancel` is set it stops at its
// next row, node or ring, the graph unfinished.
BoundaryGraph build_graph(const LabelMap& map, const CancelFlag& cancel = CancelFlag());

}  // namespace shapewell::mosaic::graph
