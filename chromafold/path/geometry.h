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

// vector_angle(v) without acos, for the vectors whose angle is known: whole
// numbers within reach and axis-parallel vectors; false for any other.
inline bool known_angle(Point v, double& angle) {
    // Whole numbers within reach. A y of -0 looks up 0, which gives the
    // same angle (only y * y enters, and it is not negated); an x of -0
    // does not, as acos(-0) is not looked up.
    if (std::fabs(v.x) <= detail::kReach && std::fabs(v.y) <= detail::kReach) {
        const int x = static_cast<int>(v.x), y = static_cast<int>(v.y);
        if (static_cast<double>(x) == v.x && static_cast<double>(y) == v.y && (x != 0 || y != 0) &&
            (x != 0 || !std::signbit(v.x))) {
            angle = detail::small_angles()[static_cast<size_t>(y + detail::kReach) * detail::kSide +
                                           static_cast<size_t>(x + detail::kReach)];
            return true;
        }
    }
    // Along an axis x / |v| is exactly 1, -1 or a signed 0 (sqrt(x * x) is
    // |x| when x * x neither overflows nor underflows), so the library's
    // acos of that input is known; outlines are full of such steps.
    if (v.y == 0.0 && detail::moderate(v.x)) {
        angle = v.x > 0.0 ? detail::axis_angles().one : detail::axis_angles().minus_one;
        return true;
    }
    if (v.x == 0.0 && detail::moderate(v.y)) {
        const double a =
            std::signbit(v.x) ? detail::axis_angles().minus_zero : detail::axis_angles().plus_zero;
        angle = v.y < 0.0 ? -a : a;
        return true;
    }
    return false;
}

// Angle of v in (-pi, pi]: acos(x / |v|), negated when y < 0. A zero vector
// gives NaN, which every comparison treats as false.
inline double vector_angle(Point v) {
    double known = 0.0;
    if (known_angle(v, known)) return known;
    const double a = std::acos(v.x / length(v));
    return v.y < 0.0 ? -a : a;
}

// An estimate of acos(x) for |x| <= 1 within kAcosSlack of the library's
// value, for deciding what only clearly depends on it; asin(s) / s as a
// series in z = s^2 <= 1/4 (its 12 terms leave below 1e-9), as
// acos(x) = pi/2 - asin(x) for |x| <= 1/2 and 2 asin(sqrt((1 - |x|) / 2))
// (or pi minus that) beyond. Both ways are evaluated and one selected, and
// the series is summed in a shallow tree: the estimates of a path's
// directions then overlap instead of waiting on guessed branches and long
// chains.
inline constexpr double kAcosSlack = 1e-8;

namespace detail {

struct AsinSeries {
    double c[12];
};

constexpr AsinSeries make_asin_series() {
    AsinSeries a{};
    double b = 1.0;  // (2k)! / (4^k k!^2)
    for (int k = 0; k < 12; ++k) {
        if (k > 0) b = b * (2.0 * k - 1.0) / (2.0 * k);
        a.c[k] = b / (2.0 * k + 1.0);
    }
    return a;
}

inline constexpr AsinSeries kAsinSeries = make_asin_series();

inline double asin_ratio(double z) {
    const double* c = kAsinSeries.c;
    const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    const double p0 = (c[0] + c[1] * z) + (c[2] + c[3] * z) * z2;
    const double p1 = (c[4] + c[5] * z) + (c[6] + c[7] * z) * z2;
    const double p2 = (c[8] + c[9] * z) + (c[10] + c[11] * z) * z2;
    return (p0 + p1 * z4) + p2 * z8;
}

}  // namespace detail

inline double estimated_acos(double x) {
    const double a = std::fabs(x);
    const bool middle = a <= 0.5;
    const double z = middle ? x * x : (1.0 - a) * 0.5;
    const double s = middle ? x : std::sqrt(z);
    const double r = s * detail::asin_ratio(z);
    const double outer = x < 0.0 ? kPi - 2.0 * r : 2.0 * r;
    return middle ? kPi / 2.0 - r : outer;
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
