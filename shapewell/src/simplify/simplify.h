// Path simplifier: runs of curves that join smoothly are sampled and
// refitted as fewer cubics within a distance tolerance; joints at or above
// the corner angle stay where they are. Polylines pass unchanged.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "ir/records.h"
#include "session/stages.h"

namespace shapewell::simplify {

// Fits points with cubics: start tangent leaves points.front() into the
// run, end tangent leaves points.back() back into the run; every point
// within `error` of the curves. Returns the curves in order, or none.
using CurveFitter = std::function<std::vector<CubicCurve>(std::span<const Point> points, Point start_tangent,
                                                          Point end_tangent, double error)>;

// Angle in [0, pi] between a's end direction and b's start direction; pi
// when either curve has no direction there (all its points coincide).
double joint_angle(const CubicCurve& a, const CubicCurve& b);

// The engine's Bezier curve-fitting routine behind the CurveFitter shape.
std::vector<CubicCurve> fit_curves(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error);

// Closed paths are first rotated to start at their sharpest joint (the
// later joint wins a tie). A run is replaced by its refit only when the
// refit has fewer curves. A tolerance not above 0 or fewer than 2 curves
// return the input as it is.
std::vector<CubicCurve> simplify_path(std::vector<CubicCurve> curves, bool closed, double tolerance,
                                      double corner_angle, const CurveFitter& fit);
std::vector<CubicCurve> simplify_path(std::vector<CubicCurve> curves, bool closed, double tolerance,
                                      double corner_angle);

class PathSimplifier final : public shapewell::PathSimplifier {
public:
    // tolerance in pixels of the traced image, corner angle in radians.
    PathSimplifier(double tolerance, double corner_angle)
        : PathSimplifier(tolerance, corner_angle, fit_curves) {}
    PathSimplifier(double tolerance, double corner_angle, CurveFitter fit)
        : tolerance_(tolerance), corner_angle_(corner_angle), fit_(std::move(fit)) {}

    FittedPath simplify_first(const FittedPath& open_chain) override;
    FittedPath simplify_second(const FittedPath& closed_outline) override;
    StageInfo info() const override { return {"PathSimplifier", {tolerance_, corner_angle_}}; }

private:
    FittedPath simplify(const FittedPath& path, bool closed) const;

    double tolerance_;
    double corner_angle_;
    CurveFitter fit_;
};

}  // namespace shapewell::simplify
