// DedupePass: keeps one gradient of each group of look-alikes (same kind,
// directions within an angle, colours within a tolerance over the areas
// that use them), points shapes at the kept one, drops unused gradients and
// refreshes every kept gradient paint's fallback to the mean stop colour.
#pragma once

#include "session/stages.h"

namespace shapewell::editable {

class DedupePass final : public EditablePass {
public:
    DedupePass(double max_angle, double color_tolerance)
        : max_angle_(max_angle), color_tolerance_(color_tolerance) {}
    StageInfo info() const override { return {"DedupePass", {max_angle_, color_tolerance_}}; }
    void apply(ir::Document& document) override;

private:
    double max_angle_;
    double color_tolerance_;
};

// Colour (red, green, blue, unrounded) of a gradient at a point; stops are
// expected ascending. A parameter that is not a number gives NaN channels.
struct Rgb {
    double r = 0, g = 0, b = 0;
};
Rgb gradient_color_at(const Gradient& gradient, Point p);

// Mean stop colour, each channel rounded half away from zero, alpha 255;
// all zero for a gradient without stops.
Rgba mean_stop_color(const Gradient& gradient);

}  // namespace shapewell::editable
