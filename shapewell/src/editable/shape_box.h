// Bounding boxes of shapes, shared by the grouping and gradient passes.
#pragma once

#include <cmath>
#include <optional>

#include "ir/records.h"

namespace shapewell::editable {

struct Box {
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;

    // Union; a coordinate that is not a number loses against one that is.
    void merge(const Box& o) {
        min_x = std::fmin(min_x, o.min_x);
        min_y = std::fmin(min_y, o.min_y);
        max_x = std::fmax(max_x, o.max_x);
        max_y = std::fmax(max_y, o.max_y);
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
        if (box) box->merge(b); else box = b;
    };
    for (const ir::Subpath& sub : shape.subpaths) {
        for (const ir::Segment& s : sub) {
            switch (s.kind) {
            case ir::Segment::Kind::MoveTo:
            case ir::Segment::Kind::LineTo: add(s.p); break;
            case ir::Segment::Kind::CubicTo: add(s.c1); add(s.c2); add(s.p); break;
            case ir::Segment::Kind::Close: break;
            }
        }
    }
    return box;
}

}  // namespace shapewell::editable
