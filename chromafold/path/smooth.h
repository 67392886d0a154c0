// Path smoothing: corners, repeated subdivision towards a smooth curve,
// splice points where a smooth path is cut into pieces, and the cubic fit of
// one piece.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "chromafold/path/types.h"

namespace chromafold::path::smooth {

inline constexpr const char* kMaxIterationsMessage = "assertion failed: max_iterations > 0";

// Subdivision never adds more than this many points per pixel of the
// smoothed path's length. A length threshold of t converges with segments of
// about t / 2, so only thresholds below 1/32 pixel (0 included, which would
// double the points on every iteration) ever meet the cap.
inline constexpr double kMaxPointsPerPixel = 64.0;

// Largest number of distinct points subdivision may grow `points` to.
size_t subdivision_point_limit(std::span<const Point> points, bool closed);

// A flag per point, 1 at a corner; bytes, as the subdivision passes append
// them point by point.
using CornerFlags = std::vector<uint8_t>;

// Corner flag per distinct point of a closed path (last == first): the
// absolute turn at the point is at least `threshold` radians.
CornerFlags corner_flags(std::span<const Point> closed_path, double threshold);

struct Subdivided {
    PointPath points;
    CornerFlags corners;
    bool can_stop = true;  // nothing was inserted
};

// One subdivision pass: between neighbours farther apart than `length`
// (unless both ends are corners or a neighbouring segment is at least twice
// as long) inserts the midpoint pushed outward by an eighth of its offset
// from the midpoint of the outer neighbours. A closed input repeats its first
// point at the end and so does the output. `max_points` caps the distinct
// points of the output (see kMaxPointsPerPixel). Throws std::logic_error on a
// closed input of fewer than 2 points.
Subdivided subdivide(std::span<const Point> points, const CornerFlags& corners, bool closed, double length,
                     size_t max_points = std::numeric_limits<size_t>::max());

// Smooths a closed lattice path: corners at turns of at least
// `corner_threshold`, then up to `max_iterations` subdivision passes, fewer
// when a pass inserts nothing. Throws std::logic_error with
// kMaxIterationsMessage when max_iterations is 0, and on fewer than 2 points.
PointPath smooth_path(std::span<const LatticePoint> path, double corner_threshold, double length_threshold,
                      uint64_t max_iterations);
// The same into `out` (cleared first), with the working buffers kept per
// thread so that smoothing many outlines reuses their memory.
void smooth_path(std::span<const LatticePoint> path, double corner_threshold, double length_threshold,
                 uint64_t max_iterations, PointPath& out);

// Splice flags, one per distinct point: where the bending changes side, and
// where the accumulated turn since the last splice reaches `threshold`.
// Open paths always splice at both ends. Throws std::logic_error on an empty
// closed path.
std::vector<bool> segment_angles(std::span<const Point> points, bool closed, double threshold);
void segment_angles(std::span<const Point> points, bool closed, double threshold, std::vector<bool>& out);
// The indices of the splice points of a closed path, ascending, into `out`
// (cleared first).
void splice_points(std::span<const Point> closed_path, double threshold, std::vector<size_t>& out);

// A curve whose control polygon curls back (the turn from the chord e->s to
// s->c1 and the turn from s->c1 to c1->c2 differ in sign) gets both controls
// where the line through s along c1 - s meets the line through c2 along
// e - c2; when those are parallel and all four points collinear, both go to
// (s + c1) / 2; parallel but not collinear, the curve stays.
void straighten_curve(CubicCurve& curve);

// Cubics through points q[0..n-1] (n >= 1): resampled to at most 10 pixels
// apart, fitted in runs of 100 points within 10 pixels, joined at midpoints,
// pinned to q[0] and q[n-1], with curling control polygons straightened. One
// point gives one zero-length curve. Throws std::logic_error on no point.
std::vector<CubicCurve> fit_curves(std::span<const Point> points);
// The same into `out` (cleared first).
void fit_curves(std::span<const Point> points, std::vector<CubicCurve>& out);

}  // namespace chromafold::path::smooth
