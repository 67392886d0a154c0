// Bounding boxes of shapes, shared by the grouping and gradient passes.
#pragma once

#include <cmath>
#include <optional>

#include "ir/records.h"

namespace shapewell::editable {

namespace detail {

// std::fmin and std::fmax without the library call, which costs more than
// the rest of a box update. Where the library is known, numbers are
// compared as it does (the first when strictly smaller, or larger, else
// the second: that decides the sign of a tie of zeros); a NaN is left to
// the library's own rule.
inline double box_min(double x, double y) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (x < y) return x;
    if (y <= x) return y;
#endif
    return std::fmin(x, y);
}

inline double box_max(double x, double y) {
#if defined(__x86_64__) && defined(__GLIBC__)
    if (x > y) return x;
    if (y >= x) return y;
#endif
    return std::fmax(x, y);
}

}  // namespace detail

struct Box {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;

    // Union; a coordinate that is not a number loses against one that is.
    void merge(const Box& o) {
        min_x = detail::box_min(min_x, o.min_x);
        min_y = detail::box_min(min_y, o.min_y);
        max_x = detail::box_max(max_x, o.max_x);
        max_y = detail::box_max(max_y, o.max_y);
    }
    // Touching edges intersect.
    bool intersects(const Box& o) const {
        return !(max_x < o.min_x || o.max_x < min_x || max_y < o.min_y || o.max_y < min_y);
    }
};

// Box over the points of moves and lines and all three points of cubics
// (closes add none); none for a shape without a point. Primitives are not
// looked at.
inline std::optional<Box> shape_box(const ir::Shape& shape) {
    std::optional<Box> box;
    const auto add = [&box](Point p) {
        const Box b{p.x, p.y, p.x, p.y};
        if (box)
            box->merge(b);
        else
            box = b;
    };
    for (const ir::Subpath& sub : shape.subpaths) {
        for (const ir::Segment& s : sub) {
            switch (s.kind) {
                case ir::Segment::Kind::MoveTo:
                case ir::Segment::Kind::LineTo:
                    add(s.p);
                    break;
                case ir::Segment::Kind::CubicTo:
                    add(s.c1);
                    add(s.c2);
                    add(s.p);
                    break;
                case ir::Segment::Kind::Close:
                    break;
            }
        }
    }
    return box;
}

}  // namespace shapewell::editable
