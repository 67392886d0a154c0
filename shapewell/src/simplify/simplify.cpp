/*
 * Reduces the number of cubics in a path. simplify_path cuts the curves into runs at joints whose
 * angle reaches the corner angle, and refit_run samples each run and asks a CurveFitter for fewer
 * curves, keeping the originals when that gains nothing. The fitter is a parameter, by default
 * fit_curves, which converts to and from the chromafold library's types. A closed path is rotated
 * before it is cut, so its first point may change. The class at the end holds the settings and
 * passes paths that are not curves straight through.
 */
#include "simplify/simplify.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "chromafold/path/bezier_fit.h"

namespace shapewell::simplify {
namespace {

// Vectors shorter than this count as having no direction, which also keeps the division in
// first_direction away from zero.
constexpr double kMinLength = 1e-9;
constexpr uint64_t kMaxSamplesPerCurve = 512;

Point sub(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
double length(Point v) {
    return std::hypot(v.x, v.y);
}

// The first candidate at least kMinLength long, as a unit vector.
std::optional<Point> first_direction(std::initializer_list<Point> candidates) {
    // A NaN length fails the comparison and is skipped like a short one.
    for (Point v : candidates) {
        const double len = length(v);
        if (len >= kMinLength) return Point{v.x / len, v.y / len};
    }
    return std::nullopt;
}

// When a control point lies on the start point, its difference is zero and the next point decides
// the direction. Only a curve whose later points all coincide with p0 has none.
std::optional<Point> start_direction(const CubicCurve& c) {
    return first_direction({sub(c.p1, c.p0), sub(c.p2, c.p0), sub(c.p3, c.p0)});
}

// Points forward, along the direction of travel, so a smooth joint has equal end and start
// directions.
std::optional<Point> end_direction(const CubicCurve& c) {
    return first_direction({sub(c.p3, c.p2), sub(c.p3, c.p1), sub(c.p3, c.p0)});
}

Point bezier_at(const CubicCurve& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * c.p0.x + b * c.p1.x + d * c.p2.x + e * c.p3.x,
            a * c.p0.y + b * c.p1.y + d * c.p2.y + e * c.p3.y};
}

// Samples per curve: control-polygon length / step, from 1 to 512.
uint64_t sample_count(const CubicCurve& c, double step) {
    // The control polygon is never shorter than the curve, so samples lie at most about a step
    // apart on average: length 10 with step 0.25 gives 40.
    const double n =
        std::ceil((length(sub(c.p1, c.p0)) + length(sub(c.p2, c.p1)) + length(sub(c.p3, c.p2))) / step);
    if (!(n >= 1)) return 1;  // zero length or not finite
    if (n > double(kMaxSamplesPerCurve)) return kMaxSamplesPerCurve;
    return static_cast<uint64_t>(n);
}

// Appends either the refit or the untouched run to `out`, so nothing is lost when a refit isn't
// possible or isn't shorter.
void refit_run(std::span<const CubicCurve> run, double tolerance, const CurveFitter& fit,
               std::vector<CubicCurve>& out) {
    const auto keep = [&] { out.insert(out.end(), run.begin(), run.end()); };
    if (run.size() < 2) return keep();
    const Point s = run.front().p0, e = run.back().p3;
    const std::optional<Point> start_tangent = start_direction(run.front());
    const std::optional<Point> end_dir = end_direction(run.back());
    if (!start_tangent || !end_dir) return keep();

    // Bounds the sampling distance: tolerance 0.1 still samples at 0.25, and tolerance 3 at 1.
    const double step = std::clamp(tolerance, 0.25, 1.0);
    std::vector<Point> points{s};
    for (const CubicCurve& c : run) {
        const uint64_t n = sample_count(c, step);
        // k starts at 1 because t = 0 is the end of the previous curve, already in the list; k = n
        // gives t = 1, the curve's own end.
        for (uint64_t k = 1; k <= n; ++k) points.push_back(bezier_at(c, double(k) / double(n)));
    }

    // The fitter wants the end tangent pointing back into the run, but end_direction points out of
    // it, hence the negation.
    std::vector<CubicCurve> refit = fit(points, *start_tangent, Point{-end_dir->x, -end_dir->y}, tolerance);
    if (refit.empty() || refit.size() >= run.size()) return keep();
    // Sets the outer ends to the exact original points, so neighbouring runs still meet without a
    // gap.
    refit.front().p0 = s;
    refit.back().p3 = e;
    out.insert(out.end(), refit.begin(), refit.end());
}

}  // namespace

std::vector<CubicCurve> fit_curves(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error) {
    namespace cp = chromafold::path;
    std::vector<cp::Point> in;
    in.reserve(points.size());
    for (const Point& p : points) in.push_back({p.x, p.y});
    const std::vector<cp::CubicCurve> fitted =
        cp::fit_bezier(in, {start_tangent.x, start_tangent.y}, {end_tangent.x, end_tangent.y}, error);
    std::vector<CubicCurve> out;
    out.reserve(fitted.size());
    for (const cp::CubicCurve& c : fitted)
        out.push_back({{c.p0.x, c.p0.y}, {c.p1.x, c.p1.y}, {c.p2.x, c.p2.y}, {c.p3.x, c.p3.y}});
    return out;
}

double joint_angle(const CubicCurve& a, const CubicCurve& b) {
    const std::optional<Point> u = end_direction(a), v = start_direction(b);
    // Half a turn is the largest angle, so a joint without a direction is treated as a corner for
    // any corner angle up to pi.
    if (!u || !v) return std::numbers::pi;
    const double dot = u->x * v->x + u->y * v->y;
    if (std::isnan(dot)) return std::numbers::pi;
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    return std::acos(std::clamp(dot, -1.0, 1.0));
}

std::vector<CubicCurve> simplify_path(std::vector<CubicCurve> curves, bool closed, double tolerance,
                                      double corner_angle, const CurveFitter& fit) {
    const size_t n = curves.size();
    if (!(tolerance > 0) || n < 2) return curves;

    if (closed) {
        // Start after the sharpest joint so that the closing joint, never
        // smoothed over, is the one that matters least to lose.
        double sharpest = joint_angle(curves[n - 1], curves[0]);
        size_t start = 0;
        for (size_t j = 1; j < n; ++j) {
            const double a = joint_angle(curves[j - 1], curves[j]);
            if (a >= sharpest) {
                sharpest = a;
                start = j;
            }
        }
        std::rotate(curves.begin(), curves.begin() + static_cast<std::ptrdiff_t>(start), curves.end());
    }

    std::vector<CubicCurve> out;
    out.reserve(n);
    size_t run_start = 0;
    for (size_t j = 1; j <= n; ++j) {
        // j == n closes the last run. With 4 curves and one corner at j = 2, the runs are curves
        // 0-1 and 2-3. A NaN corner angle makes no joint a corner.
        if (j < n && !(joint_angle(curves[j - 1], curves[j]) >= corner_angle)) continue;
        refit_run(std::span(curves).subspan(run_start, j - run_start), tolerance, fit, out);
        run_start = j;
    }
    return out;
}

std::vector<CubicCurve> simplify_path(std::vector<CubicCurve> curves, bool closed, double tolerance,
                                      double corner_angle) {
    return simplify_path(std::move(curves), closed, tolerance, corner_angle, fit_curves);
}

FittedPath PathSimplifier::simplify(const FittedPath& path, bool closed) const {
    if (!path.is_curves()) return path;
    return FittedPath::from_curves(simplify_path(path.curves, closed, tolerance_, corner_angle_, fit_));
}

FittedPath PathSimplifier::simplify_first(const FittedPath& open_chain) {
    return simplify(open_chain, false);
}
FittedPath PathSimplifier::simplify_second(const FittedPath& closed_outline) {
    return simplify(closed_outline, true);
}

}  // namespace shapewell::simplify
