// Mosaic composition: label map -> boundary graph -> every segment fitted
// once -> shapes. Filled output walks the faces of each 8-connected piece
// of a region with the region on the left and appends each segment forward
// on one side and reversed on the other, so neighbours share their edges
// exactly. Outline output makes one shape per segment.
#include "mosaic/compose.h"

#include <map>
#include <utility>

#include "mosaic/compose/append_fitted.h"
#include "mosaic/face/face.h"
#include "mosaic/graph/boundary_graph.h"
#include "mosaic/mosaic_regions.h"
#include "session/steps.h"

namespace shapewell::mosaic {
namespace {

// Guards the lookups in map.paints: a label other than kNoLabel may still lie past the end of the
// paint list, and such a label gets no shape.
bool is_region(uint32_t label, const LabelMap& map) {
    return label != kNoLabel && label < map.paints.size();
}

// Entry 1 of the fitter and simplifiers for chains, entry 2 for rings;
// unfinished once `cancel` is set.
std::vector<FittedPath> fit_segments(const graph::BoundaryGraph& graph, ChainFitter& fitter,
                                     const std::vector<std::unique_ptr<PathSimplifier>>& simplifiers,
                                     const CancelFlag& cancel) {
    std::vector<FittedPath> fitted;
    fitted.reserve(graph.segments.size());
    for (const BoundarySegment& s : graph.segments) {
        // The result runs parallel to graph.segments, so a list cut short here must not be
        // indexed; compose checks the flag before passing it on.
        if (cancel.cancelled()) return fitted;
        const bool ring = s.kind == BoundarySegment::Kind::Ring;
        FittedPath path = ring ? fitter.fit_ring(s) : fitter.fit_chain(s);
        for (const auto& simplifier : simplifiers)
            path = ring ? simplifier->simplify_second(path) : simplifier->simplify_first(path);
        fitted.push_back(std::move(path));
    }
    return fitted;
}

void outline_shapes(const graph::BoundaryGraph& graph, const LabelMap& map,
                    const std::vector<FittedPath>& fitted, ir::Document& document, const CancelFlag& cancel) {
    for (size_t i = 0; i < graph.segments.size(); ++i) {
        if (cancel.cancelled_at(i)) return;
        const BoundarySegment& s = graph.segments[i];
        // A segment lies between two labels but is drawn once, in the left one's paint; the right
        // one counts only where the left is unlabelled.
        const uint32_t region = s.left != kNoLabel ? s.left : s.right;
        if (!is_region(region, map)) continue;
        ir::Subpath subpath;
        append_fitted(fitted[i], true, true, subpath);
        if (subpath.empty()) continue;
        // Only a ring comes back to its own start; a chain is left as an open line.
        if (s.kind == BoundarySegment::Kind::Ring) subpath.push_back(ir::Segment::close());
        ir::Shape shape;
        shape.subpaths.push_back(std::move(subpath));
        shape.paint = map.paints[region];
        document.shapes.push_back(std::move(shape));
    }
}

void filled_shapes(const graph::BoundaryGraph& graph, const LabelMap& map,
                   const std::vector<FittedPath>& fitted, ir::Document& document, const CancelFlag& cancel) {
    const std::vector<uint32_t> components = face::component_map(map, cancel);
    if (cancel.cancelled()) return;
    // One flag per side of a segment, shared by all walks: segment 3 has entry 6 for forward and 7
    // for backward.
    std::vector<uint8_t> used(2 * graph.segments.size(), 0);
    // The sorted key puts shapes in order of label, then component, whatever order the faces are
    // found in.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<face::Face>> groups;

    // Files a face under the piece of the region beside its first edge, so a piece's outer
    // boundary and its holes end up in one shape while separate pieces get their own.
    const auto add_face = [&](uint32_t region, uint32_t segment, bool forward, face::Face f) {
        const uint32_t comp =
            face::face_component(graph, map.width, map.height, components, segment, forward);
        groups[{region, comp}].push_back(std::move(f));
    };

    for (uint32_t s = 0; s < graph.segments.size(); ++s) {
        if (cancel.cancelled()) return;
        const BoundarySegment& seg = graph.segments[s];
        if (seg.kind != BoundarySegment::Kind::Chain) continue;
        for (const bool forward : {true, false}) {
            const uint32_t region = forward ? seg.left : seg.right;
            if (region == kNoLabel || used[2 * uint64_t{s} + (forward ? 0 : 1)]) continue;
            // The walk marks each step it takes, so the other segments of this face are skipped
            // later. It runs before the paint check so that a face without paint is marked too and
            // not walked again.
            face::Face f = face::walk_face(graph, map, {s, forward}, region, used);
            if (!is_region(region, map)) continue;
            add_face(region, s, forward, std::move(f));
        }
    }
    for (uint32_t s = 0; s < graph.segments.size(); ++s) {
        if (cancel.cancelled_at(s)) return;
        const BoundarySegment& seg = graph.segments[s];
        if (seg.kind != BoundarySegment::Kind::Ring) continue;
        // A ring needs no walk, being a whole face by itself on either side: where one label
        // encloses another, it gives the outer label a hole and the inner one its outline.
        if (is_region(seg.left, map)) add_face(seg.left, s, true, {{s, true}});
        if (is_region(seg.right, map)) add_face(seg.right, s, false, {{s, false}});
    }

    for (const auto& [key, faces] : groups) {
        if (cancel.cancelled()) return;
        ir::Shape shape;
        for (const face::Face& f : faces) {
            if (cancel.cancelled()) return;
            ir::Subpath subpath;
            // The move goes with the first step that contributes anything,
            // so a subpath always opens with a MoveTo.
            for (const face::FaceStep& step : f)
                append_fitted(fitted[step.segment], step.forward, subpath.empty(), subpath);
            if (subpath.empty()) continue;
            subpath.push_back(ir::Segment::close());
            shape.subpaths.push_back(std::move(subpath));
        }
        if (shape.subpaths.empty()) continue;
        // Faces were filed only for labels that passed is_region, so the index is in range.
        shape.paint = map.paints[key.first];
        document.shapes.push_back(std::move(shape));
    }
}

}  // namespace

// Works in stages that each need the previous one complete: regions, boundary graph, fitted paths,
// shapes. A flag seen before the shapes stage gives an empty document; one set during that stage
// leaves the shapes appended so far.
ir::Document compose(const Segmentation& segmentation, ChainFitter& fitter, int32_t merge_threshold,
                     const std::vector<std::unique_ptr<PathSimplifier>>& simplifiers,
                     const std::optional<colorfit::GradientSettings>& gradients,
                     const MosaicSettings& settings, const CancelFlag& cancel) {
    // Held for this call; built here (and not stored) when no CapPass ran.
    std::shared_ptr<const MosaicRegions> regions = segmentation.mosaic;
    if (!regions)
        regions = std::make_shared<const MosaicRegions>(
            build_regions(segmentation, merge_threshold, gradients, settings, cancel));
    if (cancel.cancelled()) return {};
    steps::begin(steps::Step::MosaicShapes, cancel);

    ir::Document document;
    // Gradient paints refer to this list by index, so it is taken over whole and in order.
    document.gradients = regions->gradients;
    document.width = segmentation.width;
    document.height = segmentation.height;

    const LabelMap& map = regions->label_map;
    const graph::BoundaryGraph graph = graph::build_graph(map, cancel);
    if (cancel.cancelled()) return {};
    const std::vector<FittedPath> fitted = fit_segments(graph, fitter, simplifiers, cancel);
    if (cancel.cancelled()) return {};
    if (settings.outline_style)
        outline_shapes(graph, map, fitted, document, cancel);
    else
        filled_shapes(graph, map, fitted, document, cancel);
    return document;
}

}  // namespace shapewell::mosaic
