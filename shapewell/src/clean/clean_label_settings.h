// Settings of label cleaning: the CleanLabelPass state and the mosaic's
// cleaning settings.
#pragma once

#include <cstdint>
#include <vector>

namespace shapewell::clean {

struct CleanLabelSettings {
    uint64_t thin_passes = 2;    // thin-pixel votes before the smoothing rounds
    uint64_t smooth_rounds = 3;  // boundary smoothing rounds
    uint64_t radius = 2;         // core erosion/dilation steps and window half side
    double majority = 0.55;      // window share another label must exceed
    double compactness = 4.0;    // perimeter x compactness > area: thin, not smoothed
    uint64_t grow = 1;           // CleanLabelPass only: growth under later regions
    friend bool operator==(const CleanLabelSettings&, const CleanLabelSettings&) = default;
};

inline std::vector<double> stage_params(const CleanLabelSettings& s) {
    return {static_cast<double>(s.thin_passes),
            static_cast<double>(s.smooth_rounds),
            static_cast<double>(s.radius),
            s.majority,
            s.compactness,
            static_cast<double>(s.grow)};
}

}  // namespace shapewell::clean
