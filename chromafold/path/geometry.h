// Angles and turns on outlines, as every smoothing step measures them.
#pragma once

#include <cmath>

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

// Angle of v in (-pi, pi]: acos(x / |v|), negated when y < 0. A zero vector
// gives NaN, which every comparison treats as false.
inline double vector_angle(Point v) {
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
