// Vector arithmetic on engine points for the clean fitter's geometry.
#pragma once

#include <algorithm>
#include <cmath>

#include "ir/records.h"

namespace shapewell::clean {

inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
inline Point operator-(Point a) {
    return {-a.x, -a.y};
}
inline Point operator*(Point a, double s) {
    return {a.x * s, a.y * s};
}

inline double dot(Point a, Point b) {
    return a.x * b.x + a.y * b.y;
}
inline double cross(Point a, Point b) {
    return a.x * b.y - a.y * b.x;
}
inline double length(Point a) {
    return std::hypot(a.x, a.y);
}
inline double distance(Point a, Point b) {
    return length(a - b);
}

// a / |a|, or the zero vector when |a| < 1e-9.
inline Point unit(Point a) {
    const double len = length(a);
    if (!(len >= 1e-9)) return {0.0, 0.0};
    return {a.x / len, a.y / len};
}

// Angle between two unit vectors: acos of their dot product clamped to [-1, 1].
inline double angle_between(Point u, Point v) {
    return std::acos(std::clamp(dot(u, v), -1.0, 1.0));
}

}  // namespace shapewell::clean
