/*
 * Turns one boundary segment into a FittedPath: its lattice points unchanged, an area-simplified
 * polyline, or cubic curves. For the last two, the points are copied into the path library's own
 * type, passed through its simplify, smooth and spline steps, and converted back by the small
 * helpers here. The cubic fitter takes open chains and closed rings along different routes, and
 * both fall back to a polyline when too few points remain.
 */
#include "mosaic/fit/chain_fitters.h"

#include <cmath>
#include <vector>

#include "chromafold/path/geometry.h"
#include "chromafold/path/simplify.h"
#include "chromafold/path/smooth.h"
#include "chromafold/path/spline.h"

namespace shapewell::mosaic::fit {
namespace {

namespace cp = chromafold::path;

std::vector<cp::LatticePoint> lattice(const BoundarySegment& s) {
    std::vector<cp::LatticePoint> out;
    out.reserve(s.points.size());
    for (const LatticePoint& p : s.points)
        out.push_back({static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)});
    return out;
}

Point to_point(cp::Point p) {
    return {p.x, p.y};
}
Point to_point(cp::LatticePoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}
CubicCurve to_curve(const cp::CubicCurve& c) {
    return {to_point(c.p0), to_point(c.p1), to_point(c.p2), to_point(c.p3)};
}

template <class Container>
FittedPath polyline_of(const Container& points) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back(to_point(p));
    return FittedPath::polyline(std::move(out));
}

// For a BoundarySegment this non-template overload wins over the template above, whose to_point
// calls take only the library's point types.
FittedPath polyline_of(const BoundarySegment& s) {
    std::vector<Point> out;
    out.reserve(s.points.size());
    for (const LatticePoint& p : s.points)
        out.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    return FittedPath::polyline(std::move(out));
}

}  // namespace

FittedPath PixelFitter::fit_chain(const BoundarySegment& chain) {
    return polyline_of(chain);
}
FittedPath PixelFitter::fit_ring(const BoundarySegment& ring) {
    return polyline_of(ring);
}

FittedPath SimplifyFitter::fit_chain(const BoundarySegment& chain) {
    return polyline_of(cp::simplify::simplify_by_area(lattice(chain)));
}
FittedPath SimplifyFitter::fit_ring(const BoundarySegment& ring) {
    return polyline_of(cp::simplify::simplify_by_area(lattice(ring)));
}

FittedPath SplineFitter::fit_chain(const BoundarySegment& chain) {
    const std::vector<cp::LatticePoint> p = lattice(chain);
    const size_t n = p.size();
    // Two points or fewer have no inner point to turn at, so there is nothing to fit.
    if (n < 3) return polyline_of(p);
    const cp::PixelPath q = cp::simplify::simplify_by_area(p);
    if (q.size() < 3) return polyline_of(q);

    cp::PointPath r;
    r.reserve(q.size());
    for (const cp::LatticePoint& l : q) r.push_back({static_cast<double>(l.x), static_cast<double>(l.y)});

    // Ends are fixed, so they are corners; inner points by their turn.
    cp::smooth::CornerFlags corners(r.size(), 0);
    corners.front() = corners.back() = 1;
    // The absolute value makes left and right turns count alike, and a turn equal to the threshold
    // is a corner.
    for (size_t i = 1; i + 1 < r.size(); ++i)
        corners[i] = std::fabs(cp::turn_at(r[i - 1], r[i], r[i + 1])) >= corner_threshold_;

    if (max_iterations_ != 0) {
        // Taken once from the points before the first round, so the bound does not grow with the
        // path it limits.
        const size_t limit = cp::smooth::subdivision_point_limit(r, false);
        for (uint64_t it = 0; it < max_iterations_; ++it) {
            cp::smooth::Subdivided step = cp::smooth::subdivide(r, corners, false, length_threshold_, limit);
            // Points and flags are replaced together because they are matched by index.
            r = std::move(step.points);
            corners = std::move(step.corners);
            if (step.can_stop) break;
        }
    }

    const std::vector<bool> splice = cp::smooth::segment_angles(r, false, splice_threshold_);
    std::vector<size_t> cuts;
    // Both ends are cut points whatever the angles say, so the pieces cover the whole path and
    // neighbours share a point. With 7 points and a splice at 3, cuts is 0, 3, 6.
    for (size_t i = 0; i < r.size(); ++i) {
        const bool end = i == 0 || i + 1 == r.size();
        if (end || (i < splice.size() && splice[i])) cuts.push_back(i);
    }
    if (cuts.size() < 2) return polyline_of(r);

    std::vector<CubicCurve> curves;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const size_t a = cuts[c];
        const size_t b = cuts[c + 1];
        // Neighbouring cuts leave one straight edge. Control points at one and two thirds keep the
        // cubic on it: from (0, 0) to (3, 0) they are (1, 0) and (2, 0).
        if (b == a + 1) {
            const cp::Point d = r[b] - r[a];
            curves.push_back(
                {to_point(r[a]), to_point(r[a] + d / 3.0), to_point(r[a] + d * (2.0 / 3.0)), to_point(r[b])});
            continue;
        }
        // The + 1 includes both cut points: a = 3 and b = 6 give 4 points.
        const std::span<const cp::Point> piece(r.data() + a, b - a + 1);
        for (const cp::CubicCurve& cc : cp::smooth::fit_curves(piece)) curves.push_back(to_curve(cc));
    }
    if (curves.empty()) return polyline_of(r);
    // Subdivision and the curve fit may move the ends; the nodes must not move.
    curves.front().p0 = to_point(p.front());
    curves.back().p3 = to_point(p.back());
    return FittedPath::from_curves(std::move(curves));
}

FittedPath SplineFitter::fit_ring(const BoundarySegment& ring) {
    const std::vector<cp::LatticePoint> p = lattice(ring);
    // A ring repeats its first point, so even the one around a single pixel has 5 points.
    if (p.size() < 5) return polyline_of(p);
    const cp::PixelPath q = cp::simplify::simplify_by_area(p);
    const cp::PointPath s = cp::smooth::smooth_path(q, corner_threshold_, length_threshold_, max_iterations_);
    const cp::SplinePoints spline = cp::spline::path_to_spline(s, splice_threshold_);
    // The fallback is p, the full lattice ring, not the simplified q.
    if (spline.points.size() < 4) return polyline_of(p);
    std::vector<CubicCurve> curves;
    curves.reserve(spline.curve_count());
    for (size_t i = 0; i < spline.curve_count(); ++i) curves.push_back(to_curve(spline.curve(i)));
    return FittedPath::from_curves(std::move(curves));
}

}  // namespace shapewell::mosaic::fit
