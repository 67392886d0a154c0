#include "fitter/cluster_fitters.h"

#include <utility>

#include "chromafold/clusters.h"
#include "chromafold/holes.h"
#include "chromafold/path/simplify.h"
#include "chromafold/path/smooth.h"
#include "chromafold/path/spline.h"

namespace shapewell::fitter {
namespace {

namespace cf = chromafold;

int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct Offset {
    int32_t x = 0, y = 0;
};

void append_polylines(const cf::BinaryImage& piece, Offset offset, bool simplify,
                      std::vector<FittedPath>& out) {
    for (const cf::path::PixelPath& outline : cf::clusters::cluster_outlines(piece, simplify)) {
        std::vector<Point> points;
        points.reserve(outline.size());
        for (const cf::path::LatticePoint& q : outline)
            points.push_back({static_cast<double>(wrapping_add(q.x, offset.x)),
                              static_cast<double>(wrapping_add(q.y, offset.y))});
        out.push_back(FittedPath::polyline(std::move(points)));
    }
}

// One closed outline to walk: the piece with its holes filled (offset 0),
// or one hole over its own bounding box.
struct Ring {
    cf::BinaryImage image;
    Offset offset;
};

// Holes are 4-connected groups of clear pixels that touch no edge of the
// piece's bounding image; they are filled in the outer ring.
std::vector<Ring> rings_of(cf::BinaryImage&& piece) {
    cf::clusters::FilledShape shape = cf::clusters::fill_holes(std::move(piece));
    std::vector<Ring> rings;
    rings.push_back({std::move(shape.filled), {}});
    for (cf::clusters::ClusterImage& hole : shape.holes)
        rings.push_back({std::move(hole.image), {hole.rect.left, hole.rect.top}});
    return rings;
}

// One ring's outline walked, smoothed and fitted, placed at the ring's and
// then the piece's offset. The buffers between the steps are kept per
// thread: a trace fits tens of thousands of small rings.
void append_ring(const cf::BinaryImage& image, bool outer, Offset ring, Offset piece, const SplineSettings& s,
                 std::vector<FittedPath>& out) {
    thread_local cf::path::PixelPath path;
    thread_local cf::path::PointPath smooth;
    thread_local cf::path::SplinePoints spline;
    cf::path::simplify::outline_to_path(image, outer, true, path);
    cf::path::smooth::smooth_path(path, s.corner_threshold, s.length_threshold, s.max_iterations, smooth);
    cf::path::spline::path_to_spline(smooth, s.splice_threshold, spline);
    const size_t k = spline.curve_count();
    if (k == 0) return;
    // Ring and piece offsets are added separately, as f64.
    const double dx = static_cast<double>(ring.x), dy = static_cast<double>(ring.y);
    const double ox = static_cast<double>(piece.x), oy = static_cast<double>(piece.y);
    const auto place = [&](cf::path::Point p) { return Point{(p.x + dx) + ox, (p.y + dy) + oy}; };
    std::vector<CubicCurve> curves;
    curves.reserve(k);
    for (size_t i = 0; i < k; ++i) {
        const cf::path::CubicCurve c = spline.curve(i);
        curves.push_back({place(c.p0), place(c.p1), place(c.p2), place(c.p3)});
    }
    out.push_back(FittedPath::from_curves(std::move(curves)));
}

void append_splines(cf::BinaryImage&& piece, Offset offset, const SplineSettings& s,
                    std::vector<FittedPath>& out) {
    const std::vector<Ring> rings = rings_of(std::move(piece));
    for (size_t r = 0; r < rings.size(); ++r) append_ring(rings[r].image, r == 0, rings[r].offset, offset, s, out);
}

}  // namespace

std::vector<FittedPath> cluster_to_path(const Region& region, OutlineMode mode,
                                        const SplineSettings& spline) {
    std::vector<FittedPath> out;
    uint64_t count = 0;
    if (mode == OutlineMode::Spline && cf::clusters::is_own_cluster_image(region.mask, count)) {
        // The mask is its one piece and has no hole: its outline is walked
        // where it is, without a copy.
        append_ring(region.mask, true, {}, {region.origin_x, region.origin_y}, spline, out);
        return out;
    }
    for (cf::clusters::ClusterImage& piece : cf::clusters::binary_image_to_cluster_images(region.mask, 1)) {
        const Offset offset{wrapping_add(piece.rect.left, region.origin_x),
                            wrapping_add(piece.rect.top, region.origin_y)};
        if (mode == OutlineMode::Spline)
            append_splines(std::move(piece.image), offset, spline, out);
        else
            append_polylines(piece.image, offset, mode == OutlineMode::Simplify, out);
    }
    return out;
}

}  // namespace shapewell::fitter
