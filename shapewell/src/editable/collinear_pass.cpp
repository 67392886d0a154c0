#include "editable/collinear_pass.h"

#include <cmath>
#include <utility>

namespace shapewell::editable {

namespace {

constexpr double kSamePoint = 1e-6;
constexpr double kOnLine = 1e-4;

// C is the current point, P the start of the line run that ends at C.
// Only C is tested against the line P-q; it need not lie between them.
ir::Subpath rebuild(const ir::Subpath& in) {
    ir::Subpath out;
    out.reserve(in.size());
    Point c, p;
    for (const ir::Segment& s : in) {
        switch (s.kind) {
        case ir::Segment::Kind::MoveTo:
            out.push_back(s);
            p = c = s.p;
            break;
        case ir::Segment::Kind::LineTo: {
            const Point q = s.p;
            if (std::fabs(q.x - c.x) < kSamePoint && std::fabs(q.y - c.y) < kSamePoint) break;
            if (!out.empty() && out.back().kind == ir::Segment::Kind::LineTo) {
                const double len = std::hypot(q.x - p.x, q.y - p.y);
                bool merge = len < kSamePoint;
                if (!merge) {
                    const double cross = (c.x - p.x) * (q.y - p.y) - (c.y - p.y) * (q.x - p.x);
                    merge = std::fabs(cross) / len < kOnLine;
                }
                if (merge) {
                    out.back().p = q;
                    c = q;
                    break;
                }
            }
            out.push_back(s);
            p = c;
            c = q;
            break;
        }
        case ir::Segment::Kind::CubicTo:
            out.push_back(s);
            p = c;
            c = s.p;
            break;
        case ir::Segment::Kind::Close:
            out.push_back(s);
            break;
        }
    }
    return out;
}

bool draws(const ir::Subpath& sub) {
    for (const ir::Segment& s : sub)
        if (s.kind == ir::Segment::Kind::LineTo || s.kind == ir::Segment::Kind::CubicTo) return true;
    return false;
}

}  // namespace

void CollinearPass::apply(ir::Document& document) {
    std::vector<ir::Shape> kept;
    kept.reserve(document.shapes.size());
    for (ir::Shape& shape : document.shapes) {
        std::vector<ir::Subpath> subpaths;
        subpaths.reserve(shape.subpaths.size());
        for (const ir::Subpath& sub : shape.subpaths) {
            ir::Subpath rebuilt = rebuild(sub);
            if (draws(rebuilt)) subpaths.push_back(std::move(rebuilt));
        }
        shape.subpaths = std::move(subpaths);
        // A primitive still draws its figure without subpaths.
        if (!shape.subpaths.empty() || shape.primitive) kept.push_back(std::move(shape));
    }
    document.shapes = std::move(kept);
}

}  // namespace shapewell::editable
