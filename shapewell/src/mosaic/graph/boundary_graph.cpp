/*
 * Builds the boundary graph in three passes over the lattice of pixel corners. The first records
 * the boundary edges at each vertex and makes a node where three or four meet. The second walks a
 * chain from every unvisited edge of each node. The third walks the edges still unvisited, which
 * can only lie on loops without a node, as rings. The visited flags in GraphBuilder link the last
 * two passes, so the chains must be finished before the ring scan starts.
 */
#include "mosaic/graph/boundary_graph.h"

#include <cstring>
#include <stdexcept>

namespace shapewell::mosaic::graph {
namespace {

// Set bits among the low four, from a table of nibbles: without a popcount
// instruction in the baseline target the builtin is a library call.
int popcount4(uint8_t bits) {
    // Nibble v of the constant is the bit count of v. For bits 1011, v is 11, the shift is 44 and
    // the nibble is 3.
    return static_cast<int>((0x4332322132212110ull >> (4u * (bits & 0xFu))) & 0xFu);
}

// vertex_edges for a vertex with all four pixels in the image: `above` and
// `below` are the rows over and under it, x its column.
uint8_t inner_vertex_edges(const uint32_t* above, const uint32_t* below, uint64_t x) {
    // No bounds are checked here: x must lie in 1 to width - 1 and both rows inside the image.
    const uint32_t a = above[x - 1], b = above[x], c = below[x - 1], d = below[x];
    return static_cast<uint8_t>((a != b ? 1u << kUp : 0u) | (b != d ? 1u << kRight : 0u) |
                                (c != d ? 1u << kDown : 0u) | (a != c ? 1u << kLeft : 0u));
}

// Calls f(x, y, edges) for every lattice vertex in row-major order; stops
// before the next row once `cancel` is set.
template <class F>
void for_each_vertex(const LabelMap& map, const CancelFlag& cancel, F&& f) {
    // There is one more vertex than pixels each way, hence the <= in both loops: a 3 x 2 image has
    // 4 x 3 vertices.
    const uint64_t width = map.width, height = map.height;
    for (uint64_t y = 0; y <= height; ++y) {
        if (cancel.cancelled()) return;
        const bool inner_row = y > 0 && y < height;
        const uint32_t* above = inner_row ? map.labels.data() + (y - 1) * width : nullptr;
        const uint32_t* below = inner_row ? above + width : nullptr;
        for (uint64_t x = 0; x <= width; ++x) {
            // A vertex on the rim touches pixels outside the image, which only vertex_edges can
            // read, as none.
            const uint8_t edges = inner_row && x > 0 && x < width
                                      ? inner_vertex_edges(above, below, x)
                                      : vertex_edges(map, static_cast<int64_t>(x), static_cast<int64_t>(y));
            f(x, y, edges);
        }
    }
}

}  // namespace

// Around vertex (x, y): a upper left, b upper right, c lower left, d lower
// right. Up runs between a (left) and b, right between b and d, down between
// d and c, left between c and a.
EdgeSides edge_sides(int64_t x, int64_t y, uint8_t dir) {
    // Left and right are seen along the walk, so walking the same edge the other way swaps them:
    // up from (2, 2) has (1, 1) on the left and (2, 1) on the right, down from (2, 1) the reverse.
    switch (dir & 3u) {
        case kUp:
            return {x - 1, y - 1, x, y - 1};
        case kRight:
            return {x, y - 1, x, y};
        case kDown:
            return {x, y, x - 1, y};
        default:
            return {x - 1, y, x - 1, y - 1};
    }
}

EdgeLabels edge_labels(const LabelMap& map, int64_t x, int64_t y, uint8_t dir) {
    const EdgeSides s = edge_sides(x, y, dir);
    return {pixel_label(map, s.left_x, s.left_y), pixel_label(map, s.right_x, s.right_y)};
}

// Compares the four pixels in a circle, which cannot change label just once, so a boundary never
// has a dead end. A checkerboard, a = d and b = c with a != b, sets all four bits, so pixels that
// touch only at a corner are parted by a node.
uint8_t vertex_edges(const LabelMap& map, int64_t x, int64_t y) {
    const uint32_t a = pixel_label(map, x - 1, y - 1);
    const uint32_t b = pixel_label(map, x, y - 1);
    const uint32_t c = pixel_label(map, x - 1, y);
    const uint32_t d = pixel_label(map, x, y);
    uint8_t bits = 0;
    if (a != b) bits |= 1u << kUp;
    if (b != d) bits |= 1u << kRight;
    if (c != d) bits |= 1u << kDown;
    if (a != c) bits |= 1u << kLeft;
    return bits;
}

GraphBuilder::GraphBuilder(const LabelMap& m)
    : map(m),
      width(m.width),
      height(m.height),
      vertical((width + 1) * height, 0),
      horizontal(width * (height + 1), 0) {}

// An edge has the same index from either end, named by its upper or left vertex, so one mark
// blocks both directions. With width 3, down from (1, 0) and up from (1, 1) both give vertical
// entry 1. The direction must stay on the lattice; a set boundary bit ensures that, since both
// pixels beside an edge leading off it are outside and equal.
uint64_t GraphBuilder::flag_index(int64_t x, int64_t y, uint8_t dir, bool* is_vertical) const {
    const uint64_t ux = static_cast<uint64_t>(x);
    const uint64_t uy = static_cast<uint64_t>(y);
    switch (dir & 3u) {
        case kUp:
            *is_vertical = true;
            return (width + 1) * (uy - 1) + ux;
        case kDown:
            *is_vertical = true;
            return (width + 1) * uy + ux;
        case kRight:
            *is_vertical = false;
            return width * uy + ux;
        default:
            *is_vertical = false;
            return width * uy + (ux - 1);
    }
}

bool GraphBuilder::visited(int64_t x, int64_t y, uint8_t dir) const {
    bool v = false;
    const uint64_t i = flag_index(x, y, dir, &v);
    return v ? vertical.at(i) != 0 : horizontal.at(i) != 0;
}

void GraphBuilder::mark(int64_t x, int64_t y, uint8_t dir) {
    bool v = false;
    const uint64_t i = flag_index(x, y, dir, &v);
    (v ? vertical : horizontal).at(i) = 1;
}

ChainWalk trace_chain(GraphBuilder& builder, uint32_t start_x, uint32_t start_y, uint8_t dir) {
    ChainWalk walk;
    walk.points.push_back({start_x, start_y});
    int64_t x = start_x;
    int64_t y = start_y;
    for (;;) {
        builder.mark(x, y, dir);
        x += step_x(dir);
        y += step_y(dir);
        walk.points.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
        const uint8_t edges = vertex_edges(builder.map, x, y);
        // A chain ends at any node, even the one it left. A ring's start has only two edges, so
        // the next test is what ends a ring.
        if (popcount4(edges) >= 3) break;
        if (x == start_x && y == start_y) break;
        if (popcount4(edges) != 2) throw std::logic_error("boundary walk reached a vertex without two edges");
        // One of the two edges is the one just walked, so the other is the way on. Arriving by
        // right (1), back is 3; with down and left set, next becomes 2.
        const uint8_t back = opposite(dir);
        uint8_t next = back;
        for (uint8_t d = 0; d < 4; ++d) {
            if (d != back && (edges & (1u << d))) {
                next = d;
                break;
            }
        }
        dir = next;
    }
    // The loop breaks before dir is changed, so this is the direction of the last step taken.
    walk.last_direction = dir;
    walk.end_x = static_cast<uint32_t>(x);
    walk.end_y = static_cast<uint32_t>(y);
    return walk;
}

BoundaryGraph build_graph(const LabelMap& map, const CancelFlag& cancel) {
    BoundaryGraph graph;
    const uint64_t width = map.width;
    const uint64_t height = map.height;
    if (width == 0 || height == 0) return graph;
    const uint64_t grid_width = width + 1;
    // kNoLabel marks a vertex that is no node; the end of each chain is looked up here.
    std::vector<uint32_t> vertex_node(grid_width * (height + 1), kNoLabel);

    // Every vertex's edges, kept for the ring scan below, which then skips
    // the many vertices without one eight at a time.
    std::vector<uint8_t> edges_at(grid_width * (height + 1));
    for_each_vertex(map, cancel, [&](uint64_t x, uint64_t y, uint8_t edges) {
        edges_at[y * grid_width + x] = edges;
        if (popcount4(edges) < 3) return;
        vertex_node[y * grid_width + x] = static_cast<uint32_t>(graph.nodes.size());
        BoundaryNode node;
        node.x = static_cast<uint32_t>(x);
        node.y = static_cast<uint32_t>(y);
        graph.nodes.push_back(node);
    });
    if (cancel.cancelled()) return graph;

    GraphBuilder builder(map);
    for (uint32_t n = 0; n < graph.nodes.size(); ++n) {
        if (cancel.cancelled()) return graph;
        const uint32_t nx = graph.nodes[n].x;
        const uint32_t ny = graph.nodes[n].y;
        const uint8_t edges = vertex_edges(map, nx, ny);
        for (uint8_t dir = 0; dir < 4; ++dir) {
            // The flag is already set when the chain was traced from its other end, or when it
            // left this node and came back.
            if (!(edges & (1u << dir)) || builder.visited(nx, ny, dir)) continue;
            // The labels of the first edge hold for the whole chain: at a vertex with two edges
            // only two labels meet, and each stays on its side.
            const EdgeLabels labels = edge_labels(map, nx, ny, dir);
            ChainWalk walk = trace_chain(builder, nx, ny, dir);
            const uint32_t end = vertex_node[static_cast<uint64_t>(walk.end_y) * grid_width + walk.end_x];
            if (end == kNoLabel) throw std::logic_error("segment must end at a node");

            const uint32_t index = static_cast<uint32_t>(graph.segments.size());
            BoundarySegment seg;
            seg.points = std::move(walk.points);
            seg.kind = BoundarySegment::Kind::Chain;
            seg.start_node = n;
            seg.end_node = end;
            seg.left = labels.left;
            seg.right = labels.right;
            seg.first_direction = dir;
            seg.last_direction = walk.last_direction;
            graph.segments.push_back(std::move(seg));
            graph.nodes[n].slots[dir] = NodeSlot{index, true};
            // The slot is the direction that leaves the end node back along the chain: arriving by
            // right (1) fills slot 3. A chain that returns to its own node fills two of its slots.
            graph.nodes[end].slots[opposite(walk.last_direction)] = NodeSlot{index, false};
        }
    }

    const uint64_t vertices = edges_at.size();
    for (uint64_t v = 0; v < vertices; ++v) {
        // The test keeps the eight-byte read inside the vector; the last few vertices are looked
        // at singly.
        if (v + 8 <= vertices) {
            uint64_t eight = 0;
            std::memcpy(&eight, edges_at.data() + v, sizeof eight);
            if (eight == 0) {
                // Seven here and one from the loop's own ++v make eight.
                v += 7;
                continue;
            }
        }
        const uint8_t edges = edges_at[v];
        if (edges == 0) continue;
        const uint64_t y = v / grid_width, x = v - y * grid_width;
        const int64_t vx = static_cast<int64_t>(x);
        const int64_t vy = static_cast<int64_t>(y);
        for (uint8_t dir = 0; dir < 4; ++dir) {
            // Scanning in row-major order meets a ring first at the leftmost vertex of its top
            // row, where only right and down are set. The walk therefore leaves to the right, with
            // the ring's inside on its right, and its last step comes up into the start, which is
            // direction 0.
            if (!(edges & (1u << dir)) || builder.visited(vx, vy, dir)) continue;
            if (cancel.cancelled()) return graph;
            const EdgeLabels labels = edge_labels(map, vx, vy, dir);
            ChainWalk walk = trace_chain(builder, static_cast<uint32_t>(x), static_cast<uint32_t>(y), dir);
            if (walk.end_x != x || walk.end_y != y)
                throw std::logic_error("ring walk must return to its start");
            BoundarySegment seg;
            seg.points = std::move(walk.points);
            seg.kind = BoundarySegment::Kind::Ring;
            seg.left = labels.left;
            seg.right = labels.right;
            seg.first_direction = dir;
            seg.last_direction = 0;
            graph.segments.push_back(std::move(seg));
        }
    }
    return graph;
}

}  // namespace shapewell::mosaic::graph
