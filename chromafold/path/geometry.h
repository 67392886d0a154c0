// Angles and turns on outlines, as every smoothing step measures them.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "chromafold/path/types.h"

namespace chromafold::path {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

inline double length(Point v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}
inline double distance(Point a, Point b) {
    return length(a - b);
}
inline double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}

namespace detail {

// acos at the four inputs an axis-parallel vector gives, as the library
// computes them at run time: the inputs are read through volatiles so that
// the compiler cannot fold the calls with results rounded otherwise.
struct AxisAngles {
    double one, minus_one, plus_zero, minus_zero;
};

// The tables are built out of line, so that the angle lookups stay small
// enough to be inlined where they are used.
[[gnu::noinline, gnu::cold]] inline AxisAngles make_axis_angles() {
    volatile double one = 1.0, minus_one = -1.0, plus_zero = 0.0, minus_zero = -0.0;
    return AxisAngles{std::acos(one), std::acos(minus_one), std::acos(plus_zero), std::acos(minus_zero)};
}

inline const AxisAngles& axis_angles() {
    static const AxisAngles angles = make_axis_angles();
    return angles;
}

// vector_angle of the small whole-numbered vectors that lattice outlines
// are made of, each computed once by the very expression vector_angle
// evaluates, so looking one up gives the same double. Indexed by
// (y + kReach) * kSide + (x + kReach).
inline constexpr int kReach = 24;
inline constexpr int kSide = 2 * kReach + 1;

[[gnu::noinline, gnu::cold]] inline std::vector<double> make_small_angles() {
    std::vector<double> t(static_cast<size_t>(kSide) * kSide);
    for (int y = -kReach; y <= kReach; ++y)
        for (int x = -kReach; x <= kReach; ++x) {
            const Point v{static_cast<double>(x), static_cast<double>(y)};
            const double a = std::acos(v.x / length(v));
            t[static_cast<size_t>(y + kReach) * kSide + static_cast<size_t>(x + kReach)] = v.y < 0.0 ? -a : a;
        }
    return t;
}

inline const double* small_angles() {
    static const std::vector<double> table = make_small_angles();
    return table.data();
}

// Well inside the range where squaring neither overflows nor underflows.
inline bool moderate(double a) {
    const double m = std::fabs(a);
    return m > 1e-150 && m < 1e150;
}

}  // namespace detail

// Angle of v in (-pi, pi]: acos(x / |v|), negated when y < 0. A zero vector
// gives NaN, which every comparison treats as false.
inline double vector_angle(Point v) {
    // Whole numbers within reach. A y of -0 looks up 0, which gives the
    // same angle (only y * y enters, and it is not negated); an x of -0
    // does not, as acos(-0) is not looked up.
    if (std::fabs(v.x) <= detail::kReach && std::fabs(v.y) <= detail::kReach) {
        const int x = static_cast<int>(v.x), y = static_cast<int>(v.y);
        if (static_cast<double>(x) == v.x && static_cast<double>(y) == v.y && (x != 0 || y != 0) &&
            (x != 0 || !std::signbit(v.x)))
            return detail::small_angles()[static_cast<size_t>(y + detail::kReach) * detail::kSide +
                                          static_cast<size_t>(x + detail::kReach)];
    }
    // Along an axis x / |v| is exactly 1, -1 or a signed 0 (sqrt(x * x) is
    // |x| when x * x neither overflows nor underflows), so the library's
    // acos of that input is known; outlines are full of such steps.
    if (v.y == 0.0 && detail::moderate(v.x))
        return v.x > 0.0 ? detail::axis_angles().one : detail::axis_angles().minus_one;
    if (v.x == 0.0 && detail::moderate(v.y)) {
        const double a = std::signbit(v.x) ? detail::axis_angles().minus_zero : detail::axis_angles().plus_zero;
        return v.y < 0.0 ? -a : a;
    }
    const double a = std::acos(v.x / length(v));
    return v.y < 0.0 ? -a : a;
}

// Turn from direction a1 to direction a2, folded into (-pi, pi]; 0 means
// straight on.
inline double turn(double a1, double a2) {
    double d = a2 - a1;
    if (a1 > a2) d += kTwoPi;
    if (d > kPi) d -= kTwoPi;
    return d;
}

// Turn at p coming from q and leaving towards r.
inline double turn_at(Point q, Point p, Point r) {
    return turn(vector_angle(p - q), vector_angle(r - p));
}

}  // namespace chromafold::path
