// Unit resampling and the anchored low-pass filter of the clean fitter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ir/records.h"

namespace shapewell::clean::lowpass {

// Points every unit of arc length from p[0] along the polyline (closed: also
// along p[n-1] -> p[0]); segments shorter than 1e-9 are skipped. Closed: a
// last point within 1e-6 of the first is dropped. Open: p[n-1] is appended
// unless the last point already lies within 1e-9 of it. Empty in, empty out.
std::vector<Point> resample(std::span<const Point> points, bool closed);

// Moves every non-anchor point towards the triangle-weighted mean of its
// neighbours within r points, r being its distance (in points) to the
// nearest anchor capped at `radius`; the move is cut to `max_shift`.
// Open paths anchor both ends; closed paths wrap. Fewer than 8 points,
// radius 0 or max_shift <= 0: the points come back unchanged. `anchors`,
// when given, holds one flag per point.
std::vector<Point> lowpass(std::span<const Point> points, const std::vector<bool>* anchors, uint64_t radius,
                           bool closed, double max_shift);

}  // namespace shapewell::clean::lowpass
