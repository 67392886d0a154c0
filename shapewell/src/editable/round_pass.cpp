#include "editable/round_pass.h"

#include <cmath>

#include "svg/number_format.h"

namespace shapewell::editable {

namespace {

// std::round of a finite value without the library call, with the same
// tie rule (half away from zero) and sign of a zero result; past the exact
// range every double is whole already.
double round_half_away(double x) {
    if (!(std::fabs(x) < svg::detail::kExactScaled)) return x;
    return std::copysign(static_cast<double>(svg::detail::round_magnitude(std::fabs(x))), x);
}

}  // namespace

void RoundPass::apply(ir::Document& document) {
    const double factor = svg::power_of_ten(decimals_);
    if (!std::isfinite(factor)) return;
    const auto round = [factor](double& v) {
        const double scaled = v * factor;
        if (std::isfinite(scaled)) v = round_half_away(scaled) / factor;
    };
    const auto round_point = [&round](Point& p) {
        round(p.x);
        round(p.y);
    };
    for (ir::Shape& shape : document.shapes) {
        for (ir::Subpath& sub : shape.subpaths) {
            for (ir::Segment& s : sub) {
                switch (s.kind) {
                    case ir::Segment::Kind::MoveTo:
                    case ir::Segment::Kind::LineTo:
                        round_point(s.p);
                        break;
                    case ir::Segment::Kind::CubicTo:
                        round_point(s.c1);
                        round_point(s.c2);
                        round_point(s.p);
                        break;
                    case ir::Segment::Kind::Close:
                        break;
                }
            }
        }
    }
}

}  // namespace shapewell::editable
