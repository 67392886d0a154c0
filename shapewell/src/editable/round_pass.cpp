#include "editable/round_pass.h"

#include <cmath>
#include <cstdint>

#include "svg/number_format.h"

namespace shapewell::editable {

namespace {

// std::round of a finite value without the library call: below 2^52 the
// truncation and the fraction left over are exact, so the tie rule (half
// away from zero) and the sign of a zero result come out the same; from
// 2^52 on every double is whole already.
double round_half_away(double x) {
    constexpr double kWhole = 4503599627370496.0;  // 2^52
    if (!(std::fabs(x) < kWhole)) return x;
    const double t = std::copysign(static_cast<double>(static_cast<int64_t>(x)), x);
    const double step = std::fabs(x - t) >= 0.5 ? 1.0 : 0.0;  // a select, not a branch on the fraction
    return t + std::copysign(step, x);
}

}  // namespace

void RoundPass::apply(ir::Document& document) {
    const double factor = svg::power_of_ten(decimals_);
    if (!std::isfinite(factor)) return;
    const auto round = [factor](double& v) {
        const double scaled = v * factor;
        if (std::isfinite(scaled)) v = round_half_away(scaled) / factor;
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
