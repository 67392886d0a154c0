// Outline geometry shared by the walker, the smoothing and the fitters:
// lattice points (pixel corners), f64 points, cubic curves and the path
// containers built from them.
#pragma once

#include <cstdint>
#include <vector>

namespace chromafold::path {

// A pixel corner: (x, y) is the top-left corner of pixel (x, y).
struct LatticePoint {
    int32_t x = 0, y = 0;
    friend bool operator==(const LatticePoint&, const LatticePoint&) = default;
};

struct Point {
    double x = 0.0, y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

inline Point operator+(Point a, Point b) {
    return {a.x + b.x, a.y + b.y};
}
inline Point operator-(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}
inline Point operator*(Point a, double s) {
    return {a.x * s, a.y * s};
}
inline Point operator/(Point a, double s) {
    return {a.x / s, a.y / s};
}

struct CubicCurve {
    Point p0, p1, p2, p3;  // start, control 1, control 2, end
    friend bool operator==(const CubicCurve&, const CubicCurve&) = default;
};

// Corner points of a walked boundary; a closed walk repeats its first point
// at the end.
using PixelPath = std::vector<LatticePoint>;

// f64 points; a closed path repeats its first point at the end, so its
// distinct points are the first size() - 1.
using PointPath = std::vector<Point>;

// A chain of cubics: the start of the first curve, then control 1, control 2
// and end of each curve (k curves take 3k + 1 points).
struct SplinePoints {
    std::vector<Point> points;

    size_t curve_count() const { return points.size() < 4 ? 0 : (points.size() - 1) / 3; }
    CubicCurve curve(size_t i) const {
        return {points[3 * i], points[3 * i + 1], points[3 * i + 2], points[3 * i + 3]};
    }
    friend bool operator==(const SplinePoints&, const SplinePoints&) = default;
};

}  // namespace chromafold::path
