// Parameters of the clean fitters (CleanFitter, ClusterCleanFitter).
#pragma once

#include <cstdint>
#include <vector>

namespace shapewell::clean {

struct CleanFitParams {
    uint64_t smooth_radius = 6;    // largest half-width of the low-pass filter
    double max_shift = 1.0;        // upper bound of the low-pass shift
    uint64_t corner_span = 4;      // neighbour distance for corner turns and end tangents
    double corner_angle = 0.0;     // smallest turn that makes a corner (radians)
    double fit_tolerance = 1.0;    // error bound of the curve fit
    double min_line_length = 8.0;  // shortest straight run
    double line_tolerance = 1.25;  // largest distance of a point from a straight run
    friend bool operator==(const CleanFitParams&, const CleanFitParams&) = default;
};

inline std::vector<double> stage_params(const CleanFitParams& p) {
    return {static_cast<double>(p.smooth_radius),
            p.max_shift,
            static_cast<double>(p.corner_span),
            p.corner_angle,
            p.fit_tolerance,
            p.min_line_length,
            p.line_tolerance};
}

}  // namespace shapewell::clean
