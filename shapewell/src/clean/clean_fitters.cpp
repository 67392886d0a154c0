/*
 * Adapts mosaic boundaries and whole regions to the shared fitter, passing the same params_ to
 * each fit.
 */
#include "clean/clean_fitters.h"

#include "clean/chromafold_bridge.h"
#include "clean/fitter.h"

namespace shapewell::clean {
namespace {

// Boundary points are lattice corners read as signed 32-bit values.
std::vector<Point> to_points(const mosaic::BoundarySegment& segment) {
    // The cast comes before the widening to double, so a stored 0xFFFFFFFF becomes -1.0.
    std::vector<Point> out;
    out.reserve(segment.points.size());
    for (const mosaic::LatticePoint& p : segment.points)
        out.push_back(
            {static_cast<double>(static_cast<int32_t>(p.x)), static_cast<double>(static_cast<int32_t>(p.y))});
    return out;
}

}  // namespace

FittedPath CleanFitter::fit_chain(const mosaic::BoundarySegment& chain) {
    return fitter::fit_chain(to_points(chain), params_);
}

FittedPath CleanFitter::fit_ring(const mosaic::BoundarySegment& ring) {
    std::vector<Point> points = to_points(ring);
    // A ring of four points or fewer keeps its corners unfitted; five is the first size to reach
    // the fitter.
    if (points.size() < 5) return FittedPath::polyline(std::move(points));
    return fitter::fit_path(points, params_);
}

std::vector<FittedPath> ClusterCleanFitter::fit(const Region& region) {
    std::vector<FittedPath> out;
    // Holes get paths of their own, and outlines of two to four points are fitted too, unlike in
    // fit_ring.
    for (const std::vector<Point>& outline : region_outlines(region))
        out.push_back(fitter::fit_path(outline, params_));
    return out;
}

}  // namespace shapewell::clean
