#include "chromafold/path/bezier_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "chromafold/path/geometry.h"

namespace chromafold::path {
namespace {

constexpr int kMaxReparametrisations = 8;

struct Span {
    size_t first, last;
    Point t1, t2;  // t1 leaves p[first] into the span, t2 leaves p[last] back into it
};

Point unit_or_zero(Point v) {
    const double l = length(v);
    if (!(l > 1e-12) || !std::isfinite(l)) return {0.0, 0.0};
    return v / l;
}

// Unit tangent leaving p[from] towards the nearest point of the run that is
// not p[from] itself, stepping by `step` (+1 or -1) within [first, last].
Point tangent_towards_run(std::span<const Point> p, size_t from, int step, size_t first, size_t last) {
    for (size_t i = from;;) {
        if (step > 0 ? i == last : i == first) break;
        i = step > 0 ? i + 1 : i - 1;
        const Point t = unit_or_zero(p[i] - p[from]);
        if (t.x != 0.0 || t.y != 0.0) return t;
    }
    return {0.0, 0.0};
}

Point bezier_at(const CubicCurve& c, double t) {
    const double s = 1.0 - t;
    const double b0 = s * s * s, b1 = 3.0 * s * s * t, b2 = 3.0 * s * t * t, b3 = t * t * t;
    return {c.p0.x * b0 + c.p1.x * b1 + c.p2.x * b2 + c.p3.x * b3,
            c.p0.y * b0 + c.p1.y * b1 + c.p2.y * b2 + c.p3.y * b3};
}

Point first_derivative(const CubicCurve& c, double t) {
    const double s = 1.0 - t;
    const Point d0 = (c.p1 - c.p0) * 3.0, d1 = (c.p2 - c.p1) * 3.0, d2 = (c.p3 - c.p2) * 3.0;
    return d0 * (s * s) + d1 * (2.0 * s * t) + d2 * (t * t);
}

Point second_derivative(const CubicCurve& c, double t) {
    const Point e0 = (c.p2 - c.p1 * 2.0 + c.p0) * 6.0, e1 = (c.p3 - c.p2 * 2.0 + c.p1) * 6.0;
    return e0 * (1.0 - t) + e1 * t;
}

// Controls along the fixed tangents whose lengths minimise the squared
// parametric error; falls back to a third of the chord when the system is
// singular or asks for a control behind its end point.
CubicCurve least_squares_cubic(std::span<const Point> p, const double* u, Point t1, Point t2) {
    const Point a = p.front(), b = p.back();
    double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const double t = u[i], s = 1.0 - t;
        const double b0 = s * s * s, b1 = 3.0 * s * s * t, b2 = 3.0 * s * t * t, b3 = t * t * t;
        const Point a1 = t1 * b1, a2 = t2 * b2;
        c00 += dot(a1, a1);
        c01 += dot(a1, a2);
        c11 += dot(a2, a2);
        const Point rest = p[i] - (a * (b0 + b1) + b * (b2 + b3));
        x0 += dot(a1, rest);
        x1 += dot(a2, rest);
    }
    const double det = c00 * c11 - c01 * c01;
    double alpha1 = 0.0, alpha2 = 0.0;
    if (std::fabs(det) > 1e-12 * c00 * c11 && det != 0.0) {
        alpha1 = (x0 * c11 - x1 * c01) / det;
        alpha2 = (c00 * x1 - c01 * x0) / det;
    }
    const double chord = distance(a, b);
    const double eps = 1e-6 * chord;
    if (!(alpha1 >= eps) || !(alpha2 >= eps) || !std::isfinite(alpha1) || !std::isfinite(alpha2)) {
        alpha1 = alpha2 = chord / 3.0;
    }
    return {a, a + t1 * alpha1, b + t2 * alpha2, b};
}

// Largest squared distance of an interior point from its curve position, and
// the index (within the span) where it occurs.
double max_error(std::span<const Point> p, const double* u, const CubicCurve& c, size_t& worst) {
    double max_d = 0.0;
    worst = p.size() / 2;
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        const Point d = bezier_at(c, u[i]) - p[i];
        const double dd = dot(d, d);
        if (dd > max_d) {
            max_d = dd;
            worst = i;
        }
    }
    return max_d;
}

// One Newton-Raphson step per point towards the curve parameter closest to it.
void reparametrise(std::span<const Point> p, double* u, const CubicCurve& c) {
    for (size_t i = 1; i + 1 < p.size(); ++i) {
        const double t = u[i];
        const Point d = bezier_at(c, t) - p[i];
        const Point q1 = first_derivative(c, t), q2 = second_derivative(c, t);
        const double num = dot(d, q1);
        const double den = dot(q1, q1) + dot(d, q2);
        if (den == 0.0 || !std::isfinite(den)) continue;
        const double next = t - num / den;
        if (std::isfinite(next)) u[i] = std::clamp(next, 0.0, 1.0);
    }
}

}  // namespace

std::vector<CubicCurve> fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error_bound) {
    std::vector<CubicCurve> out;
    fit_bezier(points, start_tangent, end_tangent, error_bound, out);
    return out;
}

void fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent, double error_bound,
                std::vector<CubicCurve>& out) {
    const size_t n = points.size();
    if (n < 2) return;
    for (const Point& q : points)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
    const double bound = error_bound >= 0.0 ? error_bound : 0.0;
    const double bound_sq = bound * bound;

    Point t1 = unit_or_zero(start_tangent);
    if (t1.x == 0.0 && t1.y == 0.0) t1 = tangent_towards_run(points, 0, +1, 0, n - 1);
    Point t2 = unit_or_zero(end_tangent);
    if (t2.x == 0.0 && t2.y == 0.0) t2 = tangent_towards_run(points, n - 1, -1, 0, n - 1);

    // Runs of up to kLocal points (all that smoothing fits) keep the
    // parameters and the pending halves on the stack; longer ones in
    // buffers kept per thread. A run of n points never has more than n
    // halves pending: each split point is strictly inside its span.
    constexpr size_t kLocal = 128;
    // Left unconstructed: a Span's points would otherwise be zeroed first.
    alignas(Span) unsigned char local_stack[kLocal * sizeof(Span)];
    double local_u[kLocal];
    thread_local std::vector<Span> long_stack;
    thread_local std::vector<double> long_u;
    Span* stack = reinterpret_cast<Span*>(local_stack);
    double* u = local_u;
    if (n > kLocal) {
        long_stack.resize(n + 1);
        long_u.resize(n);
        stack = long_stack.data();
        u = long_u.data();
    }
    size_t pending = 0;
    std::construct_at(stack + pending++, Span{0, n - 1, t1, t2});
    while (pending != 0) {
        const Span s = stack[--pending];
        const std::span<const Point> p = points.subspan(s.first, s.last - s.first + 1);
        const Point a = p.front(), b = p.back();

        if (p.size() == 2) {
            const double third = distance(a, b) / 3.0;
            out.push_back({a, a + s.t1 * third, b + s.t2 * third, b});
            continue;
        }

        // Chord-length parameters.
        u[0] = 0.0;
        for (size_t i = 1; i < p.size(); ++i) u[i] = u[i - 1] + distance(p[i - 1], p[i]);
        const double total = u[p.size() - 1];
        if (!(total > 0.0)) {  // every point the same
            out.push_back({a, a, b, b});
            continue;
        }
        for (size_t i = 0; i < p.size(); ++i) u[i] /= total;

        size_t worst = 0;
        CubicCurve curve = least_squares_cubic(p, u, s.t1, s.t2);
        double err = max_error(p, u, curve, worst);
        // Better parameters often bring a near miss within the bound; keep
        // the best curve and stop as soon as a round no longer helps.
        for (int k = 0; k < kMaxReparametrisations && err > bound_sq; ++k) {
            reparametrise(p, u, curve);
            const CubicCurve again = least_squares_cubic(p, u, s.t1, s.t2);
            size_t again_worst = 0;
            const double again_err = max_error(p, u, again, again_worst);
            if (!(again_err < err)) break;
            curve = again;
            err = again_err;
            worst = again_worst;
        }
        if (err <= bound_sq) {
            out.push_back(curve);
            continue;
        }

        // Split at the worst point; both halves share it with a common tangent.
        const size_t split = std::clamp<size_t>(worst, 1, p.size() - 2);
        Point centre = unit_or_zero(p[split - 1] - p[split + 1]);
        if (centre.x == 0.0 && centre.y == 0.0) centre = unit_or_zero(p[split - 1] - p[split]);
        if (centre.x == 0.0 && centre.y == 0.0) centre = unit_or_zero(p[split] - p[split + 1]);
        const size_t mid = s.first + split;
        std::construct_at(stack + pending++,
                          Span{mid, s.last, centre * -1.0, s.t2});               // right half, fitted second
        std::construct_at(stack + pending++, Span{s.first, mid, s.t1, centre});  // left half, fitted first
    }
}

}  // namespace chromafold::path
