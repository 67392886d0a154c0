/*
 * Path points, recorded primitives, gradients and the document size are multiplied in place by one
 * factor, so outlines, primitives and paints stay aligned. Because nothing marks a document as
 * scaled, a second call scales it again.
 */
#include "editable/rescale_pass.h"

#include <cmath>
#include <cstdint>

namespace shapewell::editable {

namespace {

uint32_t scale_size(uint32_t v, double s) {
    const double r = std::round(static_cast<double>(v) * s);
    // The negated test also catches NaN. A size of 3 at factor 0.1 rounds to 0 and becomes 1.
    if (!(r >= 1.0)) return 1;
    // Checked before the cast, since converting a double beyond the range of uint32_t is
    // undefined.
    if (r >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(r);
}

}  // namespace

void RescalePass::apply(ir::Document& document) {
    const double s = factor_;
    if (!std::isfinite(s) || !(s > 0.0) || std::fabs(s - 1.0) < 1e-12) return;

    // Only the sizes are rounded. At factor 0.5 a width of 101 becomes 51, while a point at x =
    // 101 moves to 50.5.
    document.width = scale_size(document.width, s);
    document.height = scale_size(document.height, s);

    const auto scale = [s](Point& p) {
        p.x *= s;
        p.y *= s;
    };
    for (ir::Shape& shape : document.shapes) {
        for (ir::Subpath& sub : shape.subpaths) {
            for (ir::Segment& seg : sub) {
                switch (seg.kind) {
                    case ir::Segment::Kind::MoveTo:
                    case ir::Segment::Kind::LineTo:
                        scale(seg.p);
                        break;
                    case ir::Segment::Kind::CubicTo:
                        scale(seg.c1);
                        scale(seg.c2);
                        scale(seg.p);
                        break;
                    case ir::Segment::Kind::Close:
                        break;
                }
            }
        }
        if (shape.primitive) {
            ir::Primitive& p = *shape.primitive;
            switch (p.kind) {
                case ir::Primitive::Kind::Circle:
                    p.cx *= s;
                    p.cy *= s;
                    p.r *= s;
                    break;
                case ir::Primitive::Kind::Ellipse:
                    p.cx *= s;
                    p.cy *= s;
                    p.rx *= s;
                    p.ry *= s;
                    break;
                case ir::Primitive::Kind::Rect:
                    p.x *= s;
                    p.y *= s;
                    p.width *= s;
                    p.height *= s;
                    // The corner radius scales like a length, so the primitive keeps matching its
                    // scaled outline.
                    p.rx *= s;
                    break;
            }
        }
    }
    // Gradients belong to the document, not to a shape, so they are scaled once, outside the shape
    // loop.
    for (Gradient& g : document.gradients) {
        if (g.kind == Gradient::Kind::Linear) {
            g.x1 *= s;
            g.y1 *= s;
            g.x2 *= s;
            g.y2 *= s;
        } else {
            g.cx *= s;
            g.cy *= s;
            g.r *= s;
        }
    }
}

}  // namespace shapewell::editable
