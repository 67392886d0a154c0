// Gradient models: fits a linear and a radial gradient to colour samples
// and keeps the better one. Colours are plain 8-bit sRGB channel values (no
// gamma, no alpha in any sum); arithmetic is in doubles, integer colour sums
// in 64 bits. Every degenerate input yields "no gradient", nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ir/records.h"

namespace shapewell::colorfit::gradient {

// One pixel used for fitting; alpha is always 255.
struct GradientSample {
    double x = 0.0;  // pixel column
    double y = 0.0;  // pixel row
    Rgba color;
};

// A fitted gradient with the squared colour error of the fit and the
// squared deviation of the samples from their mean (both over r, g, b).
struct GradientFit {
    Gradient gradient;
    double error = 0.0;
    double total = 0.0;
};

// Stops whose offsets are still raw parameter values (mean t of a bin).
struct ProfileFit {
    std::vector<GradientStop> stops;
    double total = 0.0;
};

// Colour profile of the samples along parameter t (one per sample), cut
// into `bins` equal bins over [tmin, tmax]; one stop per bin holding at
// least 8 samples. None when the range is below 1e-9, fewer than 2 stops
// remain, or the stops span less than 6 levels in every channel. Only the
// bins that occur are kept, so a huge bin count costs no memory.
std::optional<ProfileFit> fit_profile(std::span<const GradientSample> samples, std::span<const double> parameter,
                                      uint64_t bins);

// Pins the first stop to offset 0 and the last to 1, extrapolating their
// colours along the line through their neighbour. Needs at least 2 stops.
void extend_end_stops(std::vector<GradientStop>& stops);

// Sum over samples and channels of the squared difference between the
// colour interpolated on `stops` at the sample's offset and its colour.
double profile_error(std::span<const GradientSample> samples, std::span<const double> offset,
                     std::span<const GradientStop> stops);

// Radial gradient about (cx, cy) reaching the farthest sample; always
// Gradient::Radial when present.
std::optional<GradientFit> fit_radial_at(std::span<const GradientSample> samples, double cx, double cy,
                                         uint64_t stops);

// The better of a linear and a radial fit (radial only when its error is
// strictly smaller); none with fewer than 64 samples or neither model.
std::optional<GradientFit> fit_gradient(std::span<const GradientSample> samples, uint64_t stops, bool refine);

struct FitCost {
    bool is_radial = false;
    double cost = 0.0;  // a sum over samples; callers divide by the count
};

// Error of the best description of the samples: flat fill, linear or
// radial gradient. (false, 0) for no samples.
FitCost fit_cost(std::span<const GradientSample> samples, uint64_t stops, bool refine);

}  // namespace shapewell::colorfit::gradient
