/*
 * Splits a label map into connected pieces and traces closed faces through the boundary graph.
 * component_map works on the pixels alone, walk_face follows segments from node to node, and
 * face_component links the two by looking up the pixel beside a face's first edge. The caller
 * keeps one used vector across walks, which lets it skip segment sides that already belong to a
 * face. A walk that finds no way on throws std::logic_error.
 */
#include "mosaic/face/face.h"

#include <algorithm>
#include <stdexcept>

#include "session/fill_until.h"

namespace shapewell::mosaic::face {
namespace {

uint64_t used_index(FaceStep s) {
    return 2 * uint64_t{s.segment} + (s.forward ? 0 : 1);
}

// Direction of the unit step from a to b.
uint8_t unit_direction(LatticePoint a, LatticePoint b) {
    // Widened to signed 64 bits so that a step up or left gives -1 instead of wrapping.
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    if (dx == 0 && dy == -1) return graph::kUp;
    if (dx == 1 && dy == 0) return graph::kRight;
    if (dx == 0 && dy == 1) return graph::kDown;
    if (dx == -1 && dy == 0) return graph::kLeft;
    throw std::logic_error("consecutive lattice points differ by one unit step");
}

}  // namespace

// Joins runs of pixels rather than single pixels: rows are cut into runs, touching runs of equal
// label are merged by union-find, then each run is painted with its component's number.
std::vector<uint32_t> component_map(const LabelMap& map, const CancelFlag& cancel) {
    const uint64_t w = map.width;
    const uint64_t h = map.height;
    std::vector<uint32_t> comp;
    if (!resize_until(comp, w * h, kNoLabel, cancel) || w == 0 || h == 0) return comp;

    // Runs of one label along each row; two runs on neighbouring rows
    // touch (8-connected) when their columns overlap once widened by one.
    struct Run {
        uint64_t x0, x1;  // inclusive
        uint32_t label;
    };
    std::vector<Run> runs;
    // Runs of row y are row_first[y] up to but not including row_first[y + 1]; the extra entry
    // closes the last row.
    std::vector<uint64_t> row_first(h + 1, 0);
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return comp;
        row_first[y] = runs.size();
        const uint32_t* row = map.labels.data() + y * w;
        for (uint64_t x = 0; x < w;) {
            const uint32_t label = row[x];
            const uint64_t x0 = x;
            while (x < w && row[x] == label) ++x;
            // Unlabelled pixels form no run, so they keep the kNoLabel that comp was filled with.
            if (label != kNoLabel) runs.push_back({x0, x - 1, label});
        }
    }
    row_first[h] = runs.size();

    std::vector<uint64_t> parent(runs.size());
    for (uint64_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto root = [&](uint64_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (uint64_t y = 1; y < h; ++y) {
        if (cancel.cancelled()) return comp;
        uint64_t up = row_first[y - 1];
        const uint64_t up_end = row_first[y];
        for (uint64_t i = row_first[y]; i < row_first[y + 1]; ++i) {
            const Run& r = runs[i];
            // Runs above that end left of this one's reach touch no later run either.
            while (up < up_end && runs[up].x1 + 1 < r.x0) ++up;
            // A run at 4..6 touches one above at 0..3, since 3 + 1 is not below 4, but not one at
            // 0..2. The index up stays put here because a long run above may also touch the next
            // run in this row.
            for (uint64_t j = up; j < up_end && runs[j].x0 <= r.x1 + 1; ++j) {
                if (runs[j].label != r.label) continue;
                const uint64_t a = root(i), b = root(j);
                // Linking the larger root under the smaller means a parent never has a higher
                // index than its child, so no cycle can form and root ends.
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }

    // Numbers in order of each component's first pixel, row-major.
    std::vector<uint32_t> id_of(runs.size(), kNoLabel);
    uint32_t next_id = 0;
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return comp;
        for (uint64_t i = row_first[y]; i < row_first[y + 1]; ++i) {
            const uint64_t r = root(i);
            if (id_of[r] == kNoLabel) id_of[r] = next_id++;
            const uint32_t id = id_of[r];
            uint32_t* out = comp.data() + y * w;
            for (uint64_t x = runs[i].x0; x <= runs[i].x1; ++x) out[x] = id;
        }
    }
    return comp;
}

uint32_t face_component(const graph::BoundaryGraph& graph, uint32_t width, uint32_t height,
                        const std::vector<uint32_t>& components, uint32_t segment, bool forward) {
    const BoundarySegment& s = graph.segments.at(segment);
    if (s.points.empty()) throw std::logic_error("boundary segment has no point");
    LatticePoint vertex;
    uint8_t dir = 0;
    if (forward) {
        vertex = s.points.front();
        dir = s.first_direction;
    } else if (s.kind == BoundarySegment::Kind::Chain) {
        if (!s.end_node) throw std::logic_error("non-ring segment has an end node");
        vertex = s.points.back();
        dir = graph::opposite(s.last_direction);
    } else {
        if (s.points.size() < 2) throw std::logic_error("consecutive lattice points differ by one unit step");
        vertex = s.points.back();
        // A ring stores no last direction, and its last point repeats the first, so the way back
        // is read from the point before it.
        dir = unit_direction(vertex, s.points[s.points.size() - 2]);
    }
    const graph::EdgeSides sides = graph::edge_sides(vertex.x, vertex.y, dir);
    if (sides.left_x < 0 || sides.left_y < 0 || sides.left_x >= int64_t{width} ||
        sides.left_y >= int64_t{height})
        return kNoLabel;
    return components.at(static_cast<uint64_t>(sides.left_y) * width + static_cast<uint64_t>(sides.left_x));
}

// The start must be a chain step, because the walk turns at the nodes where chains end, and used
// needs two entries per segment of the graph.
Face walk_face(const graph::BoundaryGraph& graph, const LabelMap& map, FaceStep start, uint32_t region,
               std::vector<uint8_t>& used) {
    Face face;
    FaceStep step = start;
    for (;;) {
        used[used_index(step)] = 1;
        face.push_back(step);

        const BoundarySegment& s = graph.segments.at(step.segment);
        uint32_t node_index = 0;
        uint8_t arrival = 0;
        if (step.forward) {
            if (!s.end_node) throw std::logic_error("non-ring segment has an end node");
            node_index = *s.end_node;
            arrival = s.last_direction;
        } else {
            node_index = s.start_node;
            // Arriving backward reverses the way the chain set out: one that leaves its start node
            // to the right arrives there going left.
            arrival = graph::opposite(s.first_direction);
        }
        const graph::BoundaryNode& node = graph.nodes.at(node_index);

        // Clockwise first keeps the face tight: two pixels of the region that
        // touch only at this corner are joined, as in the component map.
        const uint8_t candidates[3] = {static_cast<uint8_t>((arrival + 1) & 3u), arrival,
                                       static_cast<uint8_t>((arrival + 3) & 3u)};
        // Directions wrap modulo 4, so arrival 0 gives candidates 1, 0 and 3. Turning straight
        // back is not tried.
        int chosen = -1;
        for (uint8_t d : candidates) {
            const graph::EdgeLabels labels = graph::edge_labels(map, node.x, node.y, d);
            if (labels.left == region && labels.right != region) {
                chosen = d;
                break;
            }
        }
        if (chosen < 0)
            throw std::logic_error(
                "internal error: entered unreachable code: no successor edge keeps the region on the left");
        const auto& slot = node.slots[static_cast<size_t>(chosen)];
        if (!slot) throw std::logic_error("successor direction must have an outgoing segment");

        // A segment that starts at this node is walked forward, one that ends here backward.
        const FaceStep next{slot->segment, slot->starts_here};
        // Tested before the used check, since start was marked on the first pass and a closing
        // face would otherwise throw.
        if (next == start) break;
        // A face is a cycle through the start; meeting another used step
        // would loop for ever.
        if (used[used_index(next)]) throw std::logic_error("face walk met a used step before closing");
        step = next;
    }
    return face;
}

}  // namespace shapewell::mosaic::face
