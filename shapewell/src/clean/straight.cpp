/*
 * Finds the stretches of a path that are straight and end in a clear bend or at an open end. The
 * path is cut where it strays from its chords, a line is fitted to each piece between neighbouring
 * cuts, and touching pieces are joined when one line fits both. The bend test comes last, on the
 * joined runs. Runs refer to points by index, so they belong to the span they were found in. A
 * path counts as closed when its last point repeats the first.
 */
#include "clean/straight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "clean/point_math.h"

namespace shapewell::clean::straight {
namespace {

// In radians, about 40 degrees: a smaller turn past the end of a run counts as the path going
// straight on.
constexpr double kTurnAway = 0.7;
constexpr double kMaxBulge = 0.35;

double chord_distance(Point p, Point a, Point b) {
    const Point ab = b - a;
    const double len = length(ab);
    if (!(len >= 1e-9)) return distance(p, a);
    return std::fabs(cross(ab, p - a)) / len;
}

// Number of points to look past a run's end: half of min_length, rounded, but at least 4. A
// min_length of 20 gives 10, and 6 gives 4. The upper cap keeps the conversion to an integer
// within range.
uint64_t end_reach(double min_length) {
    const double half = std::round(min_length * 0.5);
    if (!(half > 4.0)) return 4;
    if (half >= 1e18) return static_cast<uint64_t>(1e18);
    return static_cast<uint64_t>(half);
}

}  // namespace

void split_runs(std::span<const Point> P, uint64_t a, uint64_t b, double tolerance,
                std::vector<uint64_t>& splits) {
    // Depth-first like the recursion it replaces; the cuts come out in any
    // order and are sorted into place at the end.
    const size_t before = splits.size();
    std::vector<std::pair<uint64_t, uint64_t>> stack{{a, b}};
    while (!stack.empty()) {
        const auto [lo, hi] = stack.back();
        stack.pop_back();
        if (hi <= lo + 1) continue;
        // The cut lies strictly between lo and hi, so both halves are shorter and the loop ends.
        uint64_t far = lo + 1;
        double far_dist = -1.0;
        for (uint64_t k = lo + 1; k < hi; ++k) {
            const double d = chord_distance(P[k], P[lo], P[hi]);
            if (d > far_dist) {
                far_dist = d;
                far = k;
            }
        }
        if (!(far_dist > tolerance)) continue;
        splits.push_back(far);
        stack.emplace_back(far, hi);
        stack.emplace_back(lo, far);
    }
    // Only the cuts added by this call are sorted; earlier entries keep their place.
    std::sort(splits.begin() + static_cast<std::ptrdiff_t>(before), splits.end());
}

std::optional<StraightRun> fit_line(std::span<const Point> P, uint64_t a, uint64_t b, double min_length,
                                    double tolerance) {
    // At least four points are needed, which also makes each outer quarter hold one or more.
    if (b <= a + 2 || b >= P.size()) return std::nullopt;
    if (distance(P[b], P[a]) < min_length) return std::nullopt;
    const uint64_t count = b - a + 1;
    const double c = static_cast<double>(count);

    Point m{0.0, 0.0};
    for (uint64_t i = a; i <= b; ++i) m = m + P[i];
    m = m * (1.0 / c);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (uint64_t i = a; i <= b; ++i) {
        const Point d = P[i] - m;
        sxx += d.x * d.x;
        syy += d.y * d.y;
        sxy += d.x * d.y;
    }
    // Direction of greatest spread through the mean, which also works for upright lines: sxx = 0
    // and sxy = 0 give atan2(0, -syy) / 2, a quarter turn.
    const double angle = std::atan2(2.0 * sxy, sxx - syy) / 2.0;
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);

    // Signed distances; the outer quarters against the inner half tell a
    // shallow arc from a straight edge with pixel noise.
    const uint64_t quarter = count / 4;
    double outer_sum = 0.0, inner_sum = 0.0;
    uint64_t outer = 0, inner = 0;
    for (uint64_t i = a; i <= b; ++i) {
        const double d = cs * (P[i].y - m.y) - sn * (P[i].x - m.x);
        if (!(std::fabs(d) <= tolerance)) return std::nullopt;
        const uint64_t j = i - a;
        // With 10 points, quarter is 2: offsets 0, 1, 8 and 9 are outer, 2 to 7 inner. Outer mean
        // 0.3 against inner mean -0.2 differs by 0.5 and is refused, even if every point is within
        // tolerance.
        if (j < quarter || j >= count - quarter) {
            outer_sum += d;
            ++outer;
        } else {
            inner_sum += d;
            ++inner;
        }
    }
    if (outer > 0 && inner > 0 &&
        std::fabs(outer_sum / static_cast<double>(outer) - inner_sum / static_cast<double>(inner)) >
            kMaxBulge)
        return std::nullopt;
    return StraightRun{m, {cs, sn}, a, b};
}

bool bounded_by_corners(std::span<const Point> P, const StraightRun& run, double min_length) {
    const uint64_t n = P.size();
    if (n < 2) return true;
    const bool closed = distance(P[0], P[n - 1]) < 1e-9;
    const uint64_t e = end_reach(min_length);
    const uint64_t a = run.first;
    const uint64_t b = run.last;
    Point u = run.direction;
    // A fitted line has no sense of travel, so u is turned to point from first to last; it then
    // leads out at the end and -u at the start.
    if (dot(u, P[b] - P[a]) < 0.0) u = -u;

    const uint64_t wrap = n - 1;  // a closed path repeats its first point
    // Beyond the end.
    uint64_t q = b + e;
    bool test_end = true;
    if (q > n - 1) {
        if (closed)
            q %= wrap;
        else
            test_end = false;
    }
    if (test_end) {
        const Point v = P[q] - P[b];
        if (length(v) >= 1e-9 && angle_between(u, unit(v)) < kTurnAway) return false;
    }
    // Before the start.
    if (a < e) {
        if (!closed) return true;
        // With wrap = 10, a = 1 and e = 4 this gives 7. Reducing e first keeps the unsigned
        // subtraction from going below zero on short loops.
        q = (a + wrap - e % wrap) % wrap;
    } else {
        q = a - e;
    }
    const Point v = P[q] - P[a];
    if (length(v) < 1e-9) return true;
    return angle_between(-u, unit(v)) >= kTurnAway;
}

std::vector<StraightRun> find_straight_runs(std::span<const Point> P, double min_length, double tolerance) {
    std::vector<StraightRun> runs;
    const uint64_t n = P.size();
    if (n < 4) return runs;
    const bool closed = distance(P[0], P[n - 1]) < 1e-9;

    std::vector<uint64_t> splits{0};
    // The first and last points coincide, so a chord between them has no direction. Cutting at the
    // point farthest from the start gives two usable chords.
    if (closed) {
        uint64_t f = 1;
        double far = -1.0;
        for (uint64_t i = 1; i <= n - 2; ++i) {
            const double d = distance(P[i], P[0]);
            if (d >= far) {
                far = d;
                f = i;
            }
        }
        split_runs(P, 0, f, tolerance, splits);
        splits.push_back(f);
        split_runs(P, f, n - 1, tolerance, splits);
    } else {
        split_runs(P, 0, n - 1, tolerance, splits);
    }
    splits.push_back(n - 1);

    for (size_t i = 0; i + 1 < splits.size(); ++i) {
        const uint64_t a = splits[i];
        const uint64_t b = splits[i + 1];
        std::optional<StraightRun> run = fit_line(P, a, b, min_length, tolerance);
        if (!run) continue;
        // Holds only when the piece just before was fitted too. The joined run is fitted afresh
        // over all its points, so it meets the same limits as a single piece.
        if (!runs.empty() && runs.back().last == a) {
            if (std::optional<StraightRun> joined =
                    fit_line(P, runs.back().first, b, min_length, tolerance)) {
                runs.back() = *joined;
                continue;
            }
        }
        runs.push_back(*run);
    }

    std::vector<StraightRun> kept;
    // Testing before joining would drop pieces cut in the middle of a straight edge, since the
    // path goes straight on there.
    for (const StraightRun& run : runs)
        if (bounded_by_corners(P, run, min_length)) kept.push_back(run);
    return kept;
}

}  // namespace shapewell::clean::straight
