/*
 * Spaces the points of a polyline one unit of arc length apart, and smooths a list of points while
 * its anchors stay put. The two functions share no state. The filter counts its radius in points,
 * so that radius matches a length along the path only when the points are evenly spaced, as
 * resample leaves them.
 */
#include "clean/lowpass.h"

#include <algorithm>

#include "clean/point_math.h"

namespace shapewell::clean::lowpass {

std::vector<Point> resample(std::span<const Point> p, bool closed) {
    std::vector<Point> out;
    if (p.empty()) return out;
    out.push_back(p[0]);
    const size_t n = p.size();
    const size_t segments = closed ? n : n - 1;
    // Arc length walked since the last point put out. After a first segment of length 2.5, with
    // points at 1 and 2, it is 0.5, so the next segment gets its first point at 0.5.
    double carry = 0.0;
    for (size_t i = 0; i < segments; ++i) {
        const Point a = p[i];
        const Point b = p[(i + 1) % n];
        const double len = distance(a, b);
        if (!(len >= 1e-9)) continue;
        double last = -1.0;
        // Distances from a are j - carry for j = 1, 2, ...; computed from j,
        // not accumulated, so long segments do not drift.
        for (double j = 1.0;; j += 1.0) {
            const double t = j - carry;
            if (!(t <= len + 1e-9)) break;
            out.push_back(a + (b - a) * (t / len));
            last = t;
        }
        // A segment too short for a point adds its whole length: 0.5 carried plus 0.3 makes 0.8.
        carry = last >= 0.0 ? len - last : carry + len;
    }
    if (closed) {
        if (out.size() >= 2 && distance(out.back(), out.front()) <= 1e-6) out.pop_back();
    } else if (distance(out.back(), p[n - 1]) > 1e-9) {
        out.push_back(p[n - 1]);
    }
    return out;
}

std::vector<Point> lowpass(std::span<const Point> q, const std::vector<bool>* anchors, uint64_t radius,
                           bool closed, double max_shift) {
    const size_t n = q.size();
    std::vector<Point> out(q.begin(), q.end());
    if (n < 8 || radius == 0 || !(max_shift > 0.0)) return out;

    // An open path of 10 points with radius 3 and no other anchors ends up with 0 1 2 3 3 3 3 2 1
    // 0, so no window reaches past an anchor.
    std::vector<uint64_t> dist(n, radius);
    for (size_t i = 0; i < n; ++i)
        if (anchors && i < anchors->size() && (*anchors)[i]) dist[i] = 0;
    if (!closed) dist[0] = dist[n - 1] = 0;

    // Steps to the nearest anchor, capped at the radius. A closed path
    // wraps, and two rounds carry distances all the way round.
    const int rounds = closed ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        if (closed) dist[0] = std::min(dist[0], dist[n - 1] + 1);
        for (size_t i = 1; i < n; ++i) dist[i] = std::min(dist[i], dist[i - 1] + 1);
        if (closed) dist[n - 1] = std::min(dist[n - 1], dist[0] + 1);
        for (size_t i = n - 1; i > 0; --i) dist[i - 1] = std::min(dist[i - 1], dist[i] + 1);
    }

    const int64_t sn = static_cast<int64_t>(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = dist[i];
        if (r == 0) continue;
        const int64_t ri = static_cast<int64_t>(r);
        Point sum{0.0, 0.0};
        double weight = 0.0;
        for (int64_t j = -ri; j <= ri; ++j) {
            int64_t k = static_cast<int64_t>(i) + j;
            if (closed) {
                k %= sn;
                // The remainder of a negative k is negative in C++: with 10 points, k = -2 becomes
                // 8.
                if (k < 0) k += sn;
            } else {
                k = std::clamp<int64_t>(k, 0, sn - 1);
            }
            // For r = 2 the weights are 1 2 3 2 1. Reading q, not out, keeps moved points out of
            // later means.
            const double w = static_cast<double>(ri + 1 - (j < 0 ? -j : j));
            sum = sum + q[static_cast<size_t>(k)] * w;
            weight += w;
        }
        const Point mean = sum * (1.0 / weight);
        Point shift = mean - q[i];
        const double len = length(shift);
        if (len > max_shift) shift = shift * (max_shift / len);
        out[i] = q[i] + shift;
    }
    return out;
}

}  // namespace shapewell::clean::lowpass
