#include "editable/collinear_pass.h"

#include <cmath>
#include <utility>

namespace shapewell::editable {

namespace {

constexpr double kSamePoint = 1e-6;
constexpr double kOnLine = 1e-4;

// C is the current point, P the start of the line run that ends at C.
// Only C is tested against the line P-q; it need not lie between them.
// Rebuilt in place: every segment read gives at most one written, so the
// writing never overtakes the reading, and a subpath that keeps all its
// segments (the usual curves) is neither copied nor reallocated.
void rebuild(ir::Subpath& sub) {
    std::size_t n = 0;  // segments written
    Point c, p;
    for (std::size_t i = 0; i < sub.size(); ++i) {
        const ir::Segment s = sub[i];
        switch (s.kind) {
            case ir::Segment::Kind::MoveTo:
                sub[n++] = s;
                p = c = s.p;
                break;
            case ir::Segment::Kind::LineTo: {
                const Point q = s.p;
                if (std::fabs(q.x - c.x) < kSamePoint && std::fabs(q.y - c.y) < kSamePoint) break;
                if (n > 0 && sub[n - 1].kind == ir::Segment::Kind::LineTo) {
                    const double len = std::hypot(q.x - p.x, q.y - p.y);
                    bool merge = len < kSamePoint;
                    if (!merge) {
                        const double cross = (c.x - p.x) * (q.y - p.y) - (c.y - p.y) * (q.x - p.x);
                        merge = std::fabs(cross) / len < kOnLine;
                    }
                    if (merge) {
                        sub[n - 1].p = q;
                        c = q;
                        break;
                    }
                }
                sub[n++] = s;
                p = c;
                c = q;
                break;
            }
            case ir::Segment::Kind::CubicTo:
                sub[n++] = s;
                p = c;
                c = s.p;
                break;
            case ir::Segment::Kind::Close:
                sub[n++] = s;
                break;
        }
    }
    sub.resize(n);
}

bool draws(const ir::Subpath& sub) {
    for (const ir::Segment& s : sub)
        if (s.kind == ir::Segment::Kind::LineTo || s.kind == ir::Segment::Kind::CubicTo) return true;
    return false;
}

}  // namespace

void CollinearPass::apply(ir::Document& document) {
    std::vector<ir::Shape>& shapes = document.shapes;
    std::size_t kept = 0;
    for (ir::Shape& shape : shapes) {
        std::size_t drawn = 0;
        for (ir::Subpath& sub : shape.subpaths) {
            rebuild(sub);
            if (!draws(sub)) continue;
            if (&shape.subpaths[drawn] != &sub) shape.subpaths[drawn] = std::move(sub);
            ++drawn;
        }
        shape.subpaths.resize(drawn);
        // Every shape left without subpaths goes, a primitive one too.
        if (shape.subpaths.empty()) continue;
        if (&shapes[kept] != &shape) shapes[kept] = std::move(shape);
        ++kept;
    }
    shapes.resize(kept);
}

}  // namespace shapewell::editable
