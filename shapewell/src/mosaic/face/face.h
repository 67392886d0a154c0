// Faces of the boundary graph: closed walks along segments that keep one
// region on their left (y growing downward, so outer boundaries run
// counter-clockwise as displayed and holes clockwise), and the 8-connected
// component map that tells which piece of a region a face belongs to.
#pragma once

#include <cstdint>
#include <vector>

#include "mosaic/graph/boundary_graph.h"
#include "mosaic/label_map.h"

namespace shapewell::mosaic::face {

// One segment walked forward (its points in order, its left label on the
// left) or backward (reversed, its right label on the left).
struct FaceStep {
    uint32_t segment = 0;
    bool forward = true;
    friend bool operator==(const FaceStep&, const FaceStep&) = default;
};

using Face = std::vector<FaceStep>;

// Per pixel the id of its 8-connected component of equal labels, ids
// counting from 0 in row-major order of each component's first pixel;
// unlabelled pixels get kNoLabel. Filled with an explicit stack. Unfinished
// once `cancel` is set.
std::vector<uint32_t> component_map(const LabelMap& map, const CancelFlag& cancel = CancelFlag());

// Component of the pixel on the left of the first edge of (segment,
// forward): forward from the first point in the first direction, backward
// from the last point against the last direction (rings: from the last
// point towards the second-to-last). kNoLabel when that pixel lies outside
// the image.
uint32_t face_component(const graph::BoundaryGraph& graph, uint32_t width, uint32_t height,
                        const std::vector<uint32_t>& components, uint32_t segment, bool forward);

// Walks the face of `region` that starts with the chain step `start`,
// marking every step in `used` (two flags per segment: 2s forward, 2s + 1
// backward). At each node the first of the clockwise turn, straight on and
// the counter-clockwise turn whose edge has `region` on its left and
// another label on its right continues the face.
Face walk_face(const graph::BoundaryGraph& graph, const LabelMap& map, FaceStep start, uint32_t region,
               std::vector<uint8_t>& used);

}  // namespace shapewell::mosaic::face
