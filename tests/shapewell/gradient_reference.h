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

// A small repeatable random source.
struct Lcg {
    uint32_t state;
    uint32_t operator()() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Puts the widest lanes back after a test lowered them.
struct LaneGuard {
    ~LaneGuard() { limit_lanes(8); }
};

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

// A noisy radial ramp about (cx, cy), pixel (x, y) sampled at (x + ox,
// y + oy), with holes so that rows differ in length: red rises by `slope`
// per pixel of distance plus noise below `noise`, blue falls as red rises,
// green is noise.
inline std::vector<GradientSample> noisy_ramp(uint32_t seed, int w, int h, double cx, double cy, double slope,
                                              uint32_t noise, int ox, int oy) {
    Lcg next{seed};
    std::vector<GradientSample> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (next() % 5 == 0) continue;
            const int base = int(std::hypot(x - cx, y - cy) * slope) + int(next() % noise);
            out.push_back({double(x + ox), double(y + oy),
                           Rgba{uint8_t(std::min(base, 255)), uint8_t(next() % 256),
                                uint8_t(255 - std::min(base, 255)), 255}});
        }
    }
    return out;
}

}  // namespace shapewell::colorfit::gradient::reference
