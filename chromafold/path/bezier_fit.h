// Least-squares cubic Bezier fitting of a run of points (after Schneider's
// "An algorithm for automatically fitting digitized curves").
//
// In:  points p[0..n-1], a start tangent (direction leaving p[0] into the
//      run), an end tangent (direction leaving p[n-1] back into the run),
//      an error bound in pixels.
// Out: cubics in order, each starting where the previous one ends, the first
//      at p[0] and the last at p[n-1]; every point lies within the bound of
//      the curve fitted to it (measured at its own curve parameter, which is
//      never closer than the true distance).
//
// Degenerate cases: fewer than 2 points, or a point that is not finite, give
// no curve. Two points give the straight cubic with controls a third of the
// way along the tangents. A zero (or non-finite) tangent is replaced by the
// direction towards the nearest distinct point. A negative or NaN bound is 0.
// Runs that do not fit are split at their worst point and both halves fitted
// again; the splitting uses an explicit stack, so long runs cost heap, not
// call depth.
#pragma once

#include <span>
#include <vector>

#include "chromafold/path/types.h"

namespace chromafold::path {

std::vector<CubicCurve> fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error_bound);

// The same curves appended to `out`.
void fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent, double error_bound,
                std::vector<CubicCurve>& out);

}  // namespace chromafold::path
