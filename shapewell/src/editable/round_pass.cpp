#include "editable/round_pass.h"

#include <cmath>

#include "svg/number_format.h"

namespace shapewell::editable {

void RoundPass::apply(ir::Document& document) {
    const double factor = svg::power_of_ten(decimals_);
    if (!std::isfinite(factor)) return;
    const auto round = [factor](double& v) {
        const double scaled = v * factor;
        if (std::isfinite(scaled)) v = std::round(scaled) / factor;
    };
    const auto round_point = [&round](Point& p) { round(p.x); round(p.y); };
    for (ir::Shape& shape : document.shapes) {
        for (ir::Subpath& sub : shape.subpaths) {
            for (ir::Segment& s : sub) {
                switch (s.kind) {
                case ir::Segment::Kind::MoveTo:
                case ir::Segment::Kind::LineTo: round_point(s.p); break;
                case ir::Segment::Kind::CubicTo: round_point(s.c1); round_point(s.c2); round_point(s.p); break;
                case ir::Segment::Kind::Close: break;
                }
            }
        }
    }
}

}  // namespace shapewell::editable
