// The clean fitter: outlines of flat-colour artwork as exact straight runs,
// sharp corners and low-pass smoothed curves in between.
//
// A closed outline or an open chain is resampled at unit spacing; straight
// runs bounded by corners become straight cubics meeting at their lines'
// intersections; otherwise corners are found on a smoothed copy and the
// spans between them are fitted with cubics after a low-pass filter that
// keeps the corners fixed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clean/clean_fit_params.h"
#include "clean/straight.h"
#include "ir/records.h"

namespace shapewell::clean::fitter {

// One flag per point: the turn between the directions to the points `span`
// before and after (span capped at n / 3, 1 when 0) reaches `threshold` and
// is a local maximum within that span (of equal maxima the first wins).
// Closed paths wrap; on an open path only points at least `span` from both
// ends get a turn, and the two ends are always corners. n < 4: all false.
std::vector<bool> detect_corners(std::span<const Point> points, uint64_t span, bool closed, double threshold);

// Cubics through s[0..m-1] from s[0] to s[m-1]: none for m < 2; the straight
// cubic (controls at 1/3 and 2/3) for m = 2, for three points whose ends
// coincide, and when the Bezier fit returns nothing.
std::vector<CubicCurve> fit_span(std::span<const Point> s, Point start_tangent, Point end_tangent,
                                 double error_bound);

// Fits the pieces s[a..=b] between consecutive ascending indices, with
// tangents taken min(b - a, span) points into each piece.
std::vector<CubicCurve> fit_pieces(std::span<const Point> s, std::span<const uint64_t> corners, uint64_t span,
                                   double error_bound);

// Curves of P (closed: its last point repeats the first) with every run an
// exact straight cubic: runs sharing a point meet at their lines'
// intersection (the shared point when the lines cross at below 0.2 rad or
// the intersection lies over 3 pixels away); run ends and corners anchor
// the low-pass filter. Empty when fewer than 2 anchors remain.
std::vector<CubicCurve> fit_with_lines(std::span<const Point> P,
                                       const std::vector<straight::StraightRun>& runs, bool closed,
                                       double max_shift, const CleanFitParams& params);

// A closed outline (its last point may repeat the first). Outlines shorter
// than 8 resampled points come back as the closed input polygon.
FittedPath fit_path(std::span<const Point> points, const CleanFitParams& params);

// An open chain between two fixed nodes: the result starts exactly at
// p[0] and ends exactly at p[n-1]. Fewer than 4 resampled points: the input.
FittedPath fit_chain(std::span<const Point> points, const CleanFitParams& params);

}  // namespace shapewell::clean::fitter
