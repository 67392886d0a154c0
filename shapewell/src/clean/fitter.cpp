/*
 * Turns a closed outline or an open chain into cubic curves. fit_path and fit_chain resample the
 * points and look for straight runs first; with runs, fit_with_lines builds the whole result.
 * Otherwise a first low-pass copy serves only to find corners, a second filtering of the same
 * samples holds those corners, and fit_pieces hands the stretches between them to fit_span. Corner
 * flags are indices into the sample list, so both filter passes and the fit must use the same list
 * in the same order. When no curves come out, the callers fall back to a polyline.
 */
#include "clean/fitter.h"

#include <algorithm>
#include <cmath>

#include "clean/chromafold_bridge.h"
#include "clean/lowpass.h"
#include "clean/point_math.h"

namespace shapewell::clean::fitter {
namespace {

constexpr double kOneThird = 0.3333333333333333;
constexpr double kTwoThirds = 0.6666666666666666;
constexpr double kSinJointAngle = 0.19866933079506122;  // sin(0.2)
constexpr double kMaxJointMove = 3.0;

// Controls at the thirds make the cubic run along the line at even speed: (0, 0) to (3, 0) gets
// controls (1, 0) and (2, 0).
CubicCurve straight_curve(Point a, Point b) {
    const Point d = b - a;
    return {a, a + d * kOneThird, a + d * kTwoThirds, b};
}

// Moves p to the foot of its perpendicular on the run's line, which relies on a direction of unit
// length. With centroid (0, 2) and direction (1, 0), the point (5, 3) becomes (5, 2). A point
// already within 1e-6 of the line keeps its exact coordinates.
Point project(Point p, const straight::StraightRun& run) {
    const Point onto = run.centroid + run.direction * dot(p - run.centroid, run.direction);
    return distance(onto, p) < 1e-6 ? p : onto;
}

// Where two runs sharing the point `shared` meet.
Point joint(const straight::StraightRun& r1, const straight::StraightRun& r2, Point shared) {
    // For unit directions the cross product is the sine of the angle between the lines. Near zero
    // the division below would throw the intersection far away.
    const double w = cross(r1.direction, r2.direction);
    if (std::fabs(w) < kSinJointAngle) return shared;
    // Lines through (0, 0) along (1, 0) and through (4, 3) along (0, 1) give w = 1 and t = 4, so
    // they meet at (4, 0).
    const double t = cross(r2.centroid - r1.centroid, r2.direction) / w;
    const Point x = r1.centroid + r1.direction * t;
    const double moved = distance(x, shared);
    // The negated comparison also rejects a distance that is not a number.
    if (!(moved <= kMaxJointMove) || moved < 1e-6) return shared;
    return x;
}

// Shoelace area of the closed polygon and its perimeter with the closing edge.
void area_and_perimeter(std::span<const Point> r, double& area, double& perimeter) {
    double twice = 0.0;
    perimeter = 0.0;
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i) {
        const Point a = r[i];
        const Point b = r[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
        perimeter += distance(a, b);
    }
    area = twice / 2.0;
}

// The indices come out ascending, which the pairwise loops over corners and anchors depend on.
std::vector<uint64_t> flagged(const std::vector<bool>& flags) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) out.push_back(i);
    return out;
}

std::vector<Point> closed_copy(std::span<const Point> r) {
    std::vector<Point> out(r.begin(), r.end());
    if (!r.empty()) out.push_back(r[0]);
    return out;
}

}  // namespace

std::vector<bool> detect_corners(std::span<const Point> q, uint64_t span, bool closed, double threshold) {
    const uint64_t n = q.size();
    std::vector<bool> flags(n, false);
    if (n < 4) return flags;
    // The cap at a third keeps the points before and after distinct on a closed path: 10 points
    // with a span of 5 use h = 3.
    const uint64_t h = span == 0 ? 1 : std::min<uint64_t>(span, n / 3);
    auto at = [&](uint64_t i, int64_t d) -> uint64_t {  // closed paths only
        const int64_t sn = static_cast<int64_t>(n);
        // The remainder takes the sign of the dividend: for i = 1, d = -3 and n = 10 it is -2,
        // which the next line turns into 8.
        int64_t k = (static_cast<int64_t>(i) + d) % sn;
        if (k < 0) k += sn;
        return static_cast<uint64_t>(k);
    };
    const int64_t sh = static_cast<int64_t>(h);

    std::vector<double> turn(n, 0.0);
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t before, after;
        if (closed) {
            before = at(i, -sh);
            after = at(i, sh);
        } else {
            if (i < h || i >= n - h) continue;
            before = i - h;
            after = i + h;
        }
        const Point v1 = q[i] - q[before];
        const Point v2 = q[after] - q[i];
        // Coinciding points have no direction, so the turn stays 0.
        if (length(v1) < 1e-9 || length(v2) < 1e-9) continue;
        turn[i] = angle_between(unit(v1), unit(v2));
    }

    for (uint64_t i = 0; i < n; ++i) {
        if (!(turn[i] >= threshold)) continue;
        bool corner = true;
        for (uint64_t d = 1; d <= h; ++d) {
            uint64_t next, prev;
            if (closed) {
                next = at(i, static_cast<int64_t>(d));
                prev = at(i, -static_cast<int64_t>(d));
            } else {
                if (i < d || i + d >= n) break;
                next = i + d;
                prev = i - d;
            }
            // The two comparisons differ so that the first of equal maxima wins: in turns 0.9,
            // 1.2, 1.2, 0.9 the second 1.2 loses to the one before it. On a closed path with all
            // turns equal, every point loses and there is no corner.
            if (turn[next] > turn[i] || turn[prev] >= turn[i]) {
                corner = false;
                break;
            }
        }
        flags[i] = corner;
    }
    if (!closed) flags[0] = flags[n - 1] = true;
    return flags;
}

std::vector<CubicCurve> fit_span(std::span<const Point> s, Point start_tangent, Point end_tangent,
                                 double error_bound) {
    const size_t m = s.size();
    if (m < 2) return {};
    if (m == 2 || (m == 3 && distance(s[0], s[2]) < 1e-9)) return {straight_curve(s[0], s[m - 1])};
    std::vector<CubicCurve> curves = fit_bezier(s, start_tangent, end_tangent, error_bound);
    if (curves.empty()) return {straight_curve(s[0], s[m - 1])};
    // Neighbouring pieces share their end samples, so setting the ends exactly keeps the joined
    // path free of gaps.
    curves.front().p0 = s[0];
    curves.back().p3 = s[m - 1];
    return curves;
}

std::vector<CubicCurve> fit_pieces(std::span<const Point> s, std::span<const uint64_t> corners, uint64_t span,
                                   double error_bound) {
    std::vector<CubicCurve> out;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        const uint64_t a = corners[i];
        const uint64_t b = corners[i + 1];
        if (b <= a || b >= s.size()) continue;
        // The reach is limited to the piece: from 10 to 13 with a span of 5, m is 3 and both
        // tangents use the whole piece. The end tangent points backwards, from the end into the
        // piece.
        const uint64_t m = std::min(b - a, span);
        const Point t0 = unit(s[a + m] - s[a]);
        const Point t1 = unit(s[b - m] - s[b]);
        const std::vector<CubicCurve> piece = fit_span(s.subspan(a, b - a + 1), t0, t1, error_bound);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::vector<CubicCurve> fit_with_lines(std::span<const Point> P,
                                       const std::vector<straight::StraightRun>& runs, bool closed,
                                       double max_shift, const CleanFitParams& params) {
    const uint64_t n = P.size();
    if (runs.empty() || n < 2) return {};

    std::vector<Point> starts, ends;
    for (const straight::StraightRun& run : runs) {
        starts.push_back(project(P[run.first], run));
        ends.push_back(project(P[run.last], run));
    }
    // Runs must be in path order here, since only neighbours in the list are tested for a shared
    // sample. Both take the same meeting point, so their straight cubics join.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i].last != runs[i + 1].first) continue;
        ends[i] = starts[i + 1] = joint(runs[i], runs[i + 1], P[runs[i].last]);
    }
    // In a closed list the samples 0 and n - 1 are the same point, so a run ending there meets the
    // one starting there. A single run around the whole loop has no second line to intersect and
    // keeps P[0].
    if (closed && runs.front().first == 0 && runs.back().last == n - 1) {
        if (runs.size() == 1) {
            starts[0] = ends[0] = P[0];
        } else {
            ends.back() = starts.front() = joint(runs.back(), runs.front(), P[0]);
        }
    }

    // The path is filtered as open even when closed: its seam is a corner.
    const std::vector<Point> s1 = lowpass::lowpass(P, nullptr, params.smooth_radius, false, max_shift);
    std::vector<bool> flags = detect_corners(s1, params.corner_span, false, params.corner_angle);
    flags.resize(n, false);
    // A corner left inside a run would split it: with a run from 5 to 20 and a corner at 12,
    // neither anchor pair would match the run below. The run ends are set in a separate loop, so
    // clearing one run cannot erase the end it shares with another.
    for (const straight::StraightRun& run : runs)
        for (uint64_t i = run.first; i <= run.last && i < n; ++i) flags[i] = false;
    for (const straight::StraightRun& run : runs) {
        flags[run.first] = true;
        flags[run.last] = true;
    }
    flags[0] = flags[n - 1] = true;
    std::vector<Point> s2 = lowpass::lowpass(P, &flags, params.smooth_radius, false, max_shift);

    // The computed run ends replace the filtered samples only now, after filtering. An open path
    // then gets its original end points back, even where a run reaches them.
    for (size_t i = 0; i < runs.size(); ++i) {
        s2[runs[i].first] = starts[i];
        s2[runs[i].last] = ends[i];
    }
    if (closed) {
        s2[n - 1] = s2[0];
    } else {
        s2[0] = P[0];
        s2[n - 1] = P[n - 1];
    }

    const std::vector<uint64_t> anchors = flagged(flags);
    if (anchors.size() < 2) return {};
    const uint64_t span = std::max<uint64_t>(params.corner_span, 1);
    std::vector<CubicCurve> out;
    for (size_t i = 0; i + 1 < anchors.size(); ++i) {
        const uint64_t a = anchors[i];
        const uint64_t b = anchors[i + 1];
        const bool is_run = std::any_of(runs.begin(), runs.end(), [&](const straight::StraightRun& r) {
            return r.first == a && r.last == b;
        });
        if (is_run) {
            out.push_back(straight_curve(s2[a], s2[b]));
        } else {
            const uint64_t pair[2] = {a, b};
            const std::vector<CubicCurve> piece = fit_pieces(s2, pair, span, params.fit_tolerance);
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    return out;
}

FittedPath fit_path(std::span<const Point> points, const CleanFitParams& params) {
    std::vector<Point> p(points.begin(), points.end());
    if (p.size() >= 2 && distance(p.back(), p.front()) <= 1e-9) p.pop_back();
    const std::vector<Point> r = lowpass::resample(p, true);
    const uint64_t N = r.size();
    if (N < 8) return FittedPath::polyline(closed_copy(p));

    double area = 0.0, perimeter = 0.0;
    area_and_perimeter(r, area, perimeter);
    // The allowed shift shrinks for thin shapes so that smoothing cannot flatten them: a 2 x 20
    // band has 40 / 44, about 0.91, while a large shape is limited by params.max_shift. The ratio
    // is never taken below 0.25, and a zero perimeter skips the division.
    const double max_shift = perimeter == 0.0
                                 ? std::min(params.max_shift, 0.25)
                                 : std::min(params.max_shift, std::max(std::fabs(area) / perimeter, 0.25));

    if (params.min_line_length > 0.0) {
        const std::vector<Point> closed = closed_copy(r);
        const std::vector<straight::StraightRun> runs =
            straight::find_straight_runs(closed, params.min_line_length, params.line_tolerance);
        if (!runs.empty()) {
            // Start at a run so that no run crosses the seam.
            const uint64_t first = runs.front().first % N;
            std::vector<Point> rotated;
            rotated.reserve(N + 1);
            for (uint64_t i = 0; i < N; ++i) rotated.push_back(r[(first + i) % N]);
            rotated.push_back(rotated.front());
            // The first search's indices belong to the unrotated list, and a run cut by the old
            // seam can now be found whole, so the runs are searched again.
            const std::vector<straight::StraightRun> again =
                straight::find_straight_runs(rotated, params.min_line_length, params.line_tolerance);
            if (!again.empty()) {
                std::vector<CubicCurve> curves = fit_with_lines(rotated, again, true, max_shift, params);
                if (!curves.empty()) return FittedPath::from_curves(std::move(curves));
            }
        }
    }

    const std::vector<Point> s1 = lowpass::lowpass(r, nullptr, params.smooth_radius, true, max_shift);
    const std::vector<bool> flags = detect_corners(s1, params.corner_span, true, params.corner_angle);
    // This filters r again rather than s1, so the corners are held at their unsmoothed samples'
    // places in the pass instead of at already rounded ones.
    const std::vector<Point> s2 = lowpass::lowpass(r, &flags, params.smooth_radius, true, max_shift);
    const uint64_t h = params.corner_span == 0 ? 1 : std::min<uint64_t>(params.corner_span, N / 3);

    std::vector<CubicCurve> curves;
    const std::vector<uint64_t> corners = flagged(flags);
    if (corners.empty()) {
        // Two halves with tangents taken across their ends, so the seams stay smooth.
        const uint64_t mid = N / 2;
        // With N = 12 and h = 2, t0 runs from sample 10 to sample 2 and tm from 4 to 8. End
        // tangents point back into their half, hence the minus signs below, and both halves share
        // one direction at each seam.
        const Point t0 = unit(s2[h % N] - s2[(N - h % N) % N]);
        const Point tm = unit(s2[(mid + h) % N] - s2[(mid + N - h % N) % N]);
        std::vector<Point> second(s2.begin() + static_cast<std::ptrdiff_t>(mid), s2.end());
        second.push_back(s2[0]);
        curves = fit_span(std::span<const Point>(s2).first(mid + 1), t0, -tm, params.fit_tolerance);
        const std::vector<CubicCurve> rest = fit_span(second, tm, -t0, params.fit_tolerance);
        curves.insert(curves.end(), rest.begin(), rest.end());
    } else {
        const uint64_t c0 = corners.front();
        std::vector<Point> rotated;
        rotated.reserve(N + 1);
        for (uint64_t i = 0; i < N; ++i) rotated.push_back(s2[(c0 + i) % N]);
        rotated.push_back(s2[c0]);
        std::vector<uint64_t> at;
        // Indices are shifted to the rotated list: with N = 20, corners 5 and 12 become 0 and 7.
        // The added N is the repeated first corner, giving pieces 0 to 7 and 7 to 20; a single
        // corner gives one piece around the loop.
        for (uint64_t c : corners) at.push_back((c + N - c0) % N);
        std::sort(at.begin(), at.end());
        at.push_back(N);
        curves = fit_pieces(rotated, at, h, params.fit_tolerance);
    }
    if (!curves.empty()) return FittedPath::from_curves(std::move(curves));
    return FittedPath::polyline(closed_copy(r));
}

FittedPath fit_chain(std::span<const Point> p, const CleanFitParams& params) {
    const size_t n = p.size();
    const std::vector<Point> input(p.begin(), p.end());
    if (n < 2) return FittedPath::polyline(input);
    const std::vector<Point> r = lowpass::resample(p, false);
    if (r.size() < 4) return FittedPath::polyline(input);
    // An open chain encloses no area, so the limit is used without the thinness reduction of
    // fit_path.
    const double max_shift = params.max_shift;

    // Restores the caller's exact end points on the first and last curve. The list must not be
    // empty, so both uses test for that first.
    auto pinned = [&](std::vector<CubicCurve> curves) {
        curves.front().p0 = p[0];
        curves.back().p3 = p[n - 1];
        return FittedPath::from_curves(std::move(curves));
    };

    if (params.min_line_length > 0.0) {
        const std::vector<straight::StraightRun> runs =
            straight::find_straight_runs(r, params.min_line_length, params.line_tolerance);
        if (!runs.empty()) {
            std::vector<CubicCurve> curves = fit_with_lines(r, runs, false, max_shift, params);
            if (!curves.empty()) return pinned(std::move(curves));
        }
    }

    const std::vector<Point> s1 = lowpass::lowpass(r, nullptr, params.smooth_radius, false, max_shift);
    const std::vector<bool> flags = detect_corners(s1, params.corner_span, false, params.corner_angle);
    const std::vector<Point> s2 = lowpass::lowpass(r, &flags, params.smooth_radius, false, max_shift);
    const std::vector<uint64_t> corners = flagged(flags);
    if (corners.size() < 2) return FittedPath::polyline(input);
    std::vector<CubicCurve> curves =
        fit_pieces(s2, corners, std::max<uint64_t>(params.corner_span, 1), params.fit_tolerance);
    if (curves.empty()) return FittedPath::polyline(input);
    return pinned(std::move(curves));
}

}  // namespace shapewell::clean::fitter
