// Straight runs: stretches of an outline that lie along one line, found by
// recursive chord splitting and a least-squares line fit, kept only where
// the outline turns away at both ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ir/records.h"

namespace shapewell::clean::straight {

// Points first..=last lie within the line tolerance of the line through
// `centroid` along the unit vector `direction`; first < last.
struct StraightRun {
    Point centroid;
    Point direction;
    uint64_t first = 0;
    uint64_t last = 0;
    friend bool operator==(const StraightRun&, const StraightRun&) = default;
};

// Appends, in ascending order, the indices in a+1..b-1 where the chord
// splitting of P[a..=b] cuts: the point farthest from the chord P[a]P[b]
// (first on ties; distance from P[a] when the chord is shorter than 1e-9)
// while it lies more than `tolerance` away. Uses a stack, not recursion.
void split_runs(std::span<const Point> points, uint64_t a, uint64_t b, double tolerance,
                std::vector<uint64_t>& splits);

// The total-least-squares line of P[a..=b], or none when it has fewer than
// 4 points, its ends lie closer than `min_length`, a point lies more than
// `tolerance` off the line, or the outer quarters and the inner half sit on
// different sides by more than 0.35 on average (a bulge).
std::optional<StraightRun> fit_line(std::span<const Point> points, uint64_t a, uint64_t b, double min_length,
                                    double tolerance);

// Whether the path turns away from the run by at least 0.7 rad within
// e = max(round(min_length / 2), 4) points beyond each end. A closed path
// (its last point repeats the first) wraps; an open one passes the test at
// an end that lies within e points of the path's end.
bool bounded_by_corners(std::span<const Point> points, const StraightRun& run, double min_length);

// The straight runs of the path, in order. A path whose last point lies
// within 1e-9 of its first counts as closed. Fewer than 4 points: none.
std::vector<StraightRun> find_straight_runs(std::span<const Point> points, double min_length,
                                            double tolerance);

}  // namespace shapewell::clean::straight
