// Spline conversion: a smoothed closed path is cut at its splice points and
// each piece fitted with cubics; the pieces share their ends, so the spline
// is continuous and closed.
#pragma once

#include <span>

#include "chromafold/path/types.h"

namespace chromafold::path::spline {

// Closed path p[0..n-1] (p[n-1] == p[0]). n < 3: no curve; n == 3: the one
// curve (p0, p1, p1, p1). Without splice points the path is cut at 0 and
// (n - 1) / 2; with one splice point s at s and s + (n - 1) / 2. Throws
// std::logic_error on an empty path.
SplinePoints path_to_spline(std::span<const Point> path, double splice_threshold);

// The same into `out` (cleared first), with the working buffers kept per
// thread.
void path_to_spline(std::span<const Point> path, double splice_threshold, SplinePoints& out);

}  // namespace chromafold::path::spline
