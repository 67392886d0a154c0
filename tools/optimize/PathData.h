#pragma once
// Path data: parsed into absolute segments, written back compactly.

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

#include "Numbers.h"

namespace optimize {

// One segment with every point in absolute coordinates. `command` is the
// upper-case letter as written; `relative` tells whether it was lower case.
// Points are complete whatever the shortcut: H and V hold x, y; S and T hold
// their implied first control point.
//   M, L, H, V, T: p[0..1] end point (T: p[0..1] control, p[2..3] end)
//   C, S:          p[0..5] first control, second control, end
//   Q, T:          p[0..3] control, end
//   A:             p[0..6] rx, ry, rotation, large-arc, sweep, end x, end y
//   Z:             p[0..1] the subpath's start (where the pen returns)
struct PathSegment final {
    char command = 'M';
    bool relative = false;
    std::array<double, 7> p{};
};

std::optional<std::vector<PathSegment>> parsePath(QStringView d);

struct PathStyle final {
    NumberStyle numbers;
    bool advanced = false;           // shortest command forms, curve-to-line
    double polylineThreshold = 0.0;  // user units
    double smoothingTolerance = 0.0;
};

QString writePath(const std::vector<PathSegment>& segments, const PathStyle& style);

struct Bounds final {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;
    void add(double x, double y);
    void inflate(double by);
    // Positive-area intersection; shared edges do not count.
    bool overlaps(const Bounds& other) const;
};

// A box that holds the whole drawn path (control points included).
Bounds pathBounds(const std::vector<PathSegment>& segments);

}  // namespace optimize
