// The radial gradient fit from its plain definition, for holding the fast
// fitter to it: library hypot per sample, the general profile of the
// distances, stops scaled by the radius, the general error sum.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "colorfit/gradient/models.h"

namespace shapewell::colorfit::gradient::reference {

inline std::optional<GradientFit> radial_by_definition(const std::vector<GradientSample>& samples, double cx,
                                                       double cy, uint64_t stops) {
    std::vector<double> d;
    for (const GradientSample& p : samples) d.push_back(std::hypot(p.x - cx, p.y - cy));
    auto profile = fit_profile(samples, d, stops);
    if (!profile) return std::nullopt;
    double radius = 0;
    for (double v : d) radius = std::max(radius, v);
    if (!(radius >= 1e-9)) return std::nullopt;
    for (GradientStop& s : profile->stops) s.offset = std::clamp(s.offset / radius, 0.0, 1.0);
    extend_end_stops(profile->stops);
    for (double& v : d) v /= radius;
    GradientFit fit;
    fit.error = profile_error(samples, d, profile->stops);
    fit.total = profile->total;
    fit.gradient = Gradient::radial(std::move(profile->stops), cx, cy, radius);
    return fit;
}

}  // namespace shapewell::colorfit::gradient::reference
