#include "chromafold/path/smooth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "chromafold/path/bezier_fit.h"
#include "chromafold/path/geometry.h"

namespace chromafold::path::smooth {
namespace {

constexpr double kResampleStep = 10.0;
constexpr double kFitErrorBound = 10.0;
constexpr size_t kRunLength = 100;
constexpr double kEpsilon = 2.220446049250313e-16;

Point unit_or_zero(Point v) {
    const double l = length(v);
    return l > 0.0 ? v / l : Point{0.0, 0.0};
}

// (k + 1) % m for k < m, without a division.
size_t next_round(size_t k, size_t m) {
    return k + 1 < m ? k + 1 : 0;
}

// ceil(x) as an unsigned count; NaN and negatives give 0, huge values saturate.
uint64_t ceil_count(double x) {
    const double c = std::ceil(x);
    if (!(c > 0.0)) return 0;
    if (c >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(c);
}

// Whether the turn from direction u to direction v is negative, as
// signbit(turn(vector_angle(u), vector_angle(v))) says. Angles from acos
// are off by at most about 1e-8 radians, so when the cross product puts
// the turn well clear of 0 and of a reversal its sign alone decides; near
// those, and for zero, tiny, huge or non-finite vectors, the angles do.
//
// vector_angle(v) is acos(v.x / |v|), negated when v.y < 0, whichever way
// it is found; so two vectors with the same acos input and the same side
// have the same angle, and a turn of +0 between them, without acos.
// Straight runs of an outline give many such pairs. The angle of a vector
// that two turns share is measured once.
struct Direction {
    Point v;
    double angle = 0.0;
    bool measured = false;
    double get() {
        if (!measured) {
            angle = vector_angle(v);
            measured = true;
        }
        return angle;
    }
};

bool same_angle(Point u, Point v) {
    const double xu = u.x / length(u), xv = v.x / length(v);
    return !std::isnan(xu) && std::bit_cast<uint64_t>(xu) == std::bit_cast<uint64_t>(xv) &&
           (u.y < 0.0) == (v.y < 0.0);
}

bool turns_negative(Direction& du, Direction& dv) {
    const Point u = du.v, v = dv.v;
    const double uu = u.x * u.x + u.y * u.y, vv = v.x * v.x + v.y * v.y;
    if (uu > 1e-150 && uu < 1e150 && vv > 1e-150 && vv < 1e150) {
        const double cross = u.x * v.y - u.y * v.x;
        if (std::fabs(cross) > 1e-6 * std::sqrt(uu * vv)) return cross < 0.0;
    }
    if (same_angle(u, v)) return false;
    return std::signbit(turn(du.get(), dv.get()));
}

}  // namespace

void straighten_curve(CubicCurve& c) {
    const Point s = c.p0, c1 = c.p1, c2 = c.p2, e = c.p3;
    Direction back{s - e}, leave{c1 - s}, across{c2 - c1};
    if (turns_negative(back, leave) == turns_negative(leave, across)) return;
    const Point da = c1 - s, db = e - c2;
    const double w = da.x * db.y - da.y * db.x;
    const double cross_e = (s.y - c2.y) * (e.x - c2.x) - (s.x - c2.x) * (e.y - c2.y);
    if (std::fabs(w) >= 1e-7) {
        const double u = cross_e / w;
        c.p1 = c.p2 = s + da * u;
    } else if (std::fabs(da.x * (s.y - c2.y) - da.y * (s.x - c2.x)) >= 1e-7 || std::fabs(cross_e) >= 1e-7) {
        return;
    } else {
        c.p1 = c.p2 = (s + c1) / 2.0;
    }
}

size_t subdivision_point_limit(std::span<const Point> points, bool closed) {
    double total = 0.0;
    for (size_t i = 1; i < points.size(); ++i) total += distance(points[i - 1], points[i]);
    const size_t distinct = closed && !points.empty() ? points.size() - 1 : points.size();
    const uint64_t extra = ceil_count(total * kMaxPointsPerPixel);
    const uint64_t limit = distinct + extra;
    return limit < distinct ? std::numeric_limits<size_t>::max() : static_cast<size_t>(limit);
}

namespace {

// corner_flags() into `flags`; `leaving` holds each segment's direction.
void corner_flags_into(std::span<const Point> p, double threshold, CornerFlags& flags,
                       std::vector<double>& leaving) {
    const size_t m = p.empty() ? 0 : p.size() - 1;
    flags.assign(m, 0);
    if (m == 0) return;
    // The turn at i is from the direction of segment pred -> i to that of
    // i -> succ; each segment's direction is measured once.
    leaving.resize(m);
    for (size_t k = 0; k < m; ++k) leaving[k] = vector_angle(p[next_round(k, m)] - p[k]);
    for (size_t i = 0; i < m; ++i) {
        const size_t pred = i == 0 ? m - 1 : i - 1;
        flags[i] = std::fabs(turn(leaving[pred], leaving[i])) >= threshold;
    }
}

}  // namespace

CornerFlags corner_flags(std::span<const Point> p, double threshold) {
    CornerFlags flags;
    std::vector<double> leaving;
    corner_flags_into(p, threshold, flags, leaving);
    return flags;
}

namespace {

// subdivide() into `out`, whose buffers are reused; `lengths` holds the
// length of each segment of a closed input, measured once per pass.
void subdivide_into(std::span<const Point> p, const CornerFlags& corners, bool closed, double length_thr,
                    size_t max_points, Subdivided& out, std::vector<double>& lengths) {
    out.points.clear();
    out.corners.clear();
    out.can_stop = true;
    if (closed && p.size() < 2) throw std::logic_error("subdivide: a closed path needs at least two points");
    const size_t m = closed ? p.size() - 1 : p.size();
    if (m == 0) return;
    if (corners.size() < m) throw std::logic_error("subdivide: one corner flag per point is needed");

    // The length of segment k -> k + 1 of a closed path; the neighbouring
    // segments' lengths below are these same values (a distance does not
    // depend on the order of its ends).
    if (closed) {
        lengths.resize(m);
        for (size_t k = 0; k < m; ++k) lengths[k] = distance(p[k], p[next_round(k, m)]);
    }
    size_t budget = max_points > m ? max_points - m : 0;
    out.points.reserve(m + (closed ? 1 : 0));
    out.corners.reserve(m);
    bool ok = true;
    for (size_t i = 0; i < m; ++i) {
        out.points.push_back(p[i]);
        out.corners.push_back(corners[i]);
        if (!closed && i + 1 == m) break;
        const size_t j = closed ? next_round(i, m) : i + 1;
        const double d = closed ? lengths[i] : distance(p[i], p[j]);
        if (d <= length_thr) continue;
        const size_t prev = closed ? (i == 0 ? m - 1 : i - 1) : (i == 0 ? 0 : i - 1);
        const size_t next = closed ? next_round(j, m) : (j + 1 < m ? j + 1 : j);
        const double before = closed ? lengths[prev] : distance(p[prev], p[i]);
        const double after = closed ? lengths[j] : distance(p[next], p[j]);
        if (before / d >= 2.0 || after / d >= 2.0) continue;
        const size_t a = corners[i] ? i : prev;
        const size_t b = corners[j] ? j : next;
        if (a == i && b == j) continue;
        if (budget == 0) continue;  // the cap: leave the segment as it is
        --budget;
        const Point mid = (p[i] + p[j]) / 2.0;
        const Point outer = (p[a] + p[b]) / 2.0;
        const Point v = mid - outer;
        const double lv = length(v);
        Point added = mid;
        if (!(lv * 0.125 < kEpsilon)) added = mid + (v / lv) * (lv * 0.125);
        out.points.push_back(added);
        out.corners.push_back(0);
        if (ok && !(distance(p[i], added) <= length_thr && distance(p[j], added) <= length_thr)) ok = false;
    }
    if (closed) out.points.push_back(out.points.front());
    out.can_stop = ok;
}

}  // namespace

Subdivided subdivide(std::span<const Point> p, const CornerFlags& corners, bool closed, double length_thr,
                     size_t max_points) {
    Subdivided out;
    std::vector<double> lengths;
    subdivide_into(p, corners, closed, length_thr, max_points, out, lengths);
    return out;
}

PointPath smooth_path(std::span<const LatticePoint> path, double corner_threshold, double length_threshold,
                      uint64_t max_iterations) {
    PointPath points;
    smooth_path(path, corner_threshold, length_threshold, max_iterations, points);
    return points;
}

void smooth_path(std::span<const LatticePoint> path, double corner_threshold, double length_threshold,
                 uint64_t max_iterations, PointPath& points) {
    if (max_iterations == 0) throw std::logic_error(kMaxIterationsMessage);
    if (path.size() < 2) throw std::logic_error("smooth_path: a closed path needs at least two points");
    auto as_points = [&path](PointPath& out) {
        out.clear();
        out.reserve(path.size());
        for (const LatticePoint& q : path)
            out.push_back({static_cast<double>(q.x), static_cast<double>(q.y)});
    };
    as_points(points);
    // Steps between distinct lattice points, each at least one pixel long.
    size_t moves = 0;
    for (size_t i = 1; i < path.size(); ++i) moves += path[i] != path[i - 1];
    thread_local CornerFlags corners;
    thread_local std::vector<double> scratch;
    thread_local Subdivided step;  // buffers swapped back and forth between passes
    corner_flags_into(points, corner_threshold, corners, scratch);
    // The cap is at least the distinct points plus 63 per move (the summed
    // lengths in doubles lose far less than a thousandth for fewer than
    // 2^40 steps). A pass inserts at most one point per segment, so while
    // twice the points stay within that it cannot meet the cap, and the
    // cap is measured only once a pass might.
    const size_t distinct = points.size() - 1;
    const bool bounded = moves < (size_t{1} << 40);
    const size_t sure = bounded ? distinct + 63 * moves : 0;
    size_t limit = 0;
    bool measured = false;
    for (uint64_t it = 0; it < max_iterations; ++it) {
        size_t cap = std::numeric_limits<size_t>::max();
        if (!(2 * (points.size() - 1) <= sure)) {
            if (!measured) {
                thread_local PointPath lattice;
                as_points(lattice);
                limit = subdivision_point_limit(lattice, true);
                measured = true;
            }
            cap = limit;
        }
        subdivide_into(points, corners, true, length_threshold, cap, step, scratch);
        points.swap(step.points);
        corners.swap(step.corners);
        if (step.can_stop) break;
    }
}

std::vector<bool> segment_angles(std::span<const Point> p, bool closed, double threshold) {
    std::vector<bool> splice;
    segment_angles(p, closed, threshold, splice);
    return splice;
}

namespace {

// A turn between estimated directions is within this of the turn between
// their measured angles: each angle is off by at most kAcosSlack, and
// subtracting and folding round a little.
constexpr double kTurnSlack = 2.0 * kAcosSlack + 1e-13;

// vector_angle(v) where it is known without acos; for other vectors of
// moderate length an estimate within kAcosSlack of it.
double angle_or_estimate(Point v) {
    double angle = 0.0;
    if (known_angle(v, angle)) return angle;
    const double l = length(v);
    const double x = v.x / l;  // acos's input in vector_angle
    if (!(l > 1e-150 && l < 1e150 && std::fabs(x) <= 1.0)) return vector_angle(v);
    const double a = estimated_acos(x);
    return v.y < 0.0 ? -a : a;
}

// The splice points between the turns at begin..end - 1 of a path of
// `count` distinct points, each handed to mark() as found, in order.
template <class Mark>
void splices_between(std::span<const Point> p, bool closed, double threshold, size_t count, size_t begin,
                     size_t end, Mark&& mark) {
    // Direction of the segment leaving each point, found once for the two
    // turns it takes part in; where only acos gives it, an estimate. Mostly
    // a turn's sign and whether the sum reaches the threshold are clear
    // from the estimates; the angles are measured only for the turns and
    // sums that they leave in doubt. A threshold that is not a moderate
    // number is met with measured angles throughout.
    const bool estimated = std::fabs(threshold) < 1e6;
    // Each turn adds to the doubt about the sum its own slack and the
    // different rounding of the two sums, whose size stays below the
    // threshold plus pi.
    const double per_turn = estimated ? kTurnSlack + 1e-15 * (std::fabs(threshold) + 8.0) : 0.0;
    thread_local std::vector<double> leaving;
    leaving.assign(count, 0.0);
    double* const angle = leaving.data();
    const auto next_of = [&](size_t k) { return closed ? next_round(k, count) : k + 1; };
    for (size_t k = 0; k < count; ++k) {
        const size_t next = next_of(k);
        if (next < p.size())
            angle[k] = estimated ? angle_or_estimate(p[next] - p[k]) : vector_angle(p[next] - p[k]);
    }
    const auto pred_of = [&](size_t i) { return closed ? (i == 0 ? count - 1 : i - 1) : i - 1; };
    // The turn at i as the plain rule measures it.
    const auto measured_turn = [&](size_t i) {
        const size_t pred = pred_of(i), next = next_of(i);
        return turn(vector_angle(p[i] - p[pred]), next < p.size() ? vector_angle(p[next] - p[i]) : 0.0);
    };
    double acc = 0.0;  // within per_turn for each turn since `since` of the sum of measured turns
    size_t since = begin;
    bool has_previous = false, previous_positive = false;
    for (size_t i = begin; i < end; ++i) {
        double t = turn(angle[pred_of(i)], angle[i]);
        // The sign is sure away from 0 and from the fold at +-pi.
        const double m = std::fabs(t);
        if (estimated && !(m > kTurnSlack && m < kPi - kTurnSlack)) t = measured_turn(i);
        const bool positive = !std::signbit(t);
        const bool side_changes = has_previous && previous_positive != positive;
        acc = acc + t;
        const double slack = static_cast<double>(i + 1 - since) * per_turn;
        bool reached = std::fabs(acc) - slack >= threshold;
        // A NaN sum comes from a measured NaN angle, and stays NaN measured
        // again: it never reaches, and is not summed again at every turn.
        if (estimated && !reached && !(std::fabs(acc) + slack < threshold) && !std::isnan(acc)) {
            // In doubt: the sum again from measured turns.
            acc = 0.0;
            for (size_t j = since; j <= i; ++j) acc = acc + measured_turn(j);
            reached = std::fabs(acc) >= threshold;
        }
        if (reached || side_changes) {
            mark(i);
            acc = 0.0;
            since = i + 1;
        }
        has_previous = true;
        previous_positive = positive;
    }
}

}  // namespace

void segment_angles(std::span<const Point> p, bool closed, double threshold, std::vector<bool>& splice) {
    if (closed && p.empty()) throw std::logic_error("segment_angles: empty closed path");
    const size_t count = closed ? p.size() - 1 : p.size();
    splice.assign(count, false);
    size_t begin = 0, end = count;
    if (!closed) {
        if (count == 0) return;
        splice.front() = true;
        splice.back() = true;
        begin = 1;
        end = count >= 1 ? count - 1 : 0;
    }
    splices_between(p, closed, threshold, count, begin, end, [&](size_t i) { splice[i] = true; });
}

void splice_points(std::span<const Point> closed_path, double threshold, std::vector<size_t>& out) {
    if (closed_path.empty()) throw std::logic_error("segment_angles: empty closed path");
    out.clear();
    const size_t count = closed_path.size() - 1;
    splices_between(closed_path, true, threshold, count, 0, count, [&](size_t i) { out.push_back(i); });
}

std::vector<CubicCurve> fit_curves(std::span<const Point> q) {
    std::vector<CubicCurve> curves;
    fit_curves(q, curves);
    return curves;
}

void fit_curves(std::span<const Point> q, std::vector<CubicCurve>& curves) {
    curves.clear();
    const size_t n = q.size();
    if (n == 0) throw std::logic_error("fit_curves: no point to fit");
    if (n == 1) {
        curves.push_back(CubicCurve{q[0], q[0], q[0], q[0]});
        return;
    }

    // Points a gap between two points is resampled with; below 2 none is
    // added.
    const auto fill_count = [&](size_t k) {
        const double gap = length(q[k + 1] - q[k]);
        return std::isfinite(gap) ? ceil_count(gap / kResampleStep) : 0;  // no endless fill
    };
    // Mostly no gap is long enough, and the points are their own samples.
    // A squared gap below 99 is surely shorter than 10 however the length
    // rounds, and needs no fill count.
    const auto short_gap = [&](size_t k) {
        const Point d = q[k + 1] - q[k];
        return d.x * d.x + d.y * d.y < 99.0 || fill_count(k) < 2;
    };
    size_t first_long = 0;
    while (first_long + 1 < n && short_gap(first_long)) ++first_long;
    thread_local std::vector<Point> resampled;
    std::span<const Point> samples = q;
    if (first_long + 1 < n) {
        resampled.assign(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(first_long));
        for (size_t k = first_long; k + 1 < n; ++k) {
            resampled.push_back(q[k]);
            const Point d = q[k + 1] - q[k];
            const uint64_t m = fill_count(k);
            for (uint64_t t = 1; m >= 2 && t < m; ++t)
                resampled.push_back(q[k] + d * (static_cast<double>(t) / static_cast<double>(m)));
        }
        resampled.push_back(q[n - 1]);
        samples = resampled;
    }

    for (size_t start = 0; start < samples.size(); start += kRunLength) {
        const size_t len = std::min(kRunLength, samples.size() - start);
        if (len < 2) continue;
        const std::span<const Point> run(samples.data() + start, len);
        const Point t1 = unit_or_zero(run[1] - run[0]);
        const Point t2 = unit_or_zero(run[len - 2] - run[len - 1]);
        fit_bezier(run, t1, t2, kFitErrorBound, curves);
    }
    if (curves.empty()) {
        curves.push_back(CubicCurve{q[0], q[0], q[n - 1], q[n - 1]});
        return;
    }

    curves.front().p0 = q[0];
    curves.back().p3 = q[n - 1];
    for (size_t i = 1; i < curves.size(); ++i) {
        const Point joint = (curves[i - 1].p3 + curves[i].p0) / 2.0;
        curves[i - 1].p3 = joint;
        curves[i].p0 = joint;
    }
    for (CubicCurve& c : curves) straighten_curve(c);
}

}  // namespace chromafold::path::smooth
