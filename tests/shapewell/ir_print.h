// Readable gtest output for the shape records.
#pragma once

#include <ostream>

#include "ir/records.h"

namespace shapewell {

// googletest finds PrintTo through the argument's namespace, so each overload must stay in the
// namespace of its type.
inline void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
// The casts to int matter because a stream writes 8-bit integers as characters, not numbers.
inline void PrintTo(const Rgba& c, std::ostream* os) {
    *os << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
inline void PrintTo(const Paint& p, std::ostream* os) {
    // Only the active form is printed: a gradient shows its index and fallback, and its color
    // field is left out.
    if (p.is_solid()) {
        *os << "solid ";
        PrintTo(p.color, os);
    } else {
        *os << "gradient " << p.index << " fallback ";
        PrintTo(p.fallback, os);
    }
}

namespace ir {
inline void PrintTo(const Segment& s, std::ostream* os) {
    switch (s.kind) {
        case Segment::Kind::MoveTo:
            *os << "M";
            // PrintTo in ir hides the outer overloads from ordinary lookup, hence the qualified
            // calls.
            shapewell::PrintTo(s.p, os);
            break;
        case Segment::Kind::LineTo:
            *os << "L";
            shapewell::PrintTo(s.p, os);
            break;
        case Segment::Kind::CubicTo:
            *os << "C";
            // Control points come before the end point, as in C(1, 2)(3, 4)(5, 6).
            shapewell::PrintTo(s.c1, os);
            shapewell::PrintTo(s.c2, os);
            shapewell::PrintTo(s.p, os);
            break;
        case Segment::Kind::Close:
            *os << "Z";
            break;
    }
}
}  // namespace ir

}  // namespace shapewell
