// The two places the clean fitter calls into chromafold: the Bezier curve
// fit and the raw outlines of a region's connected pieces.
#pragma once

#include <span>
#include <vector>

#include "ir/records.h"

namespace shapewell::clean {

// Cubics through the points in order, each starting where the previous one
// ends, every point within `error_bound` of its curve; none when nothing
// could be fitted. `end_tangent` points from the last point back into the run.
std::vector<CubicCurve> fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error_bound);

// The raw corner paths of every 4-connected piece of the region's mask, in
// clustering order, each piece's outer boundary (clockwise) before its holes
// (counter-clockwise), placed at the region's origin with wrapping 32-bit
// sums. Paths of fewer than 2 points are left out.
std::vector<std::vector<Point>> region_outlines(const Region& region);

}  // namespace shapewell::clean
