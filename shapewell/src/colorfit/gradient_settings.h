// Settings of gradient fitting: the GradientPass state and the mosaic's
// optional gradient settings.
#pragma once

#include <cstdint>
#include <vector>

namespace shapewell::colorfit {

// Profile bins of a gradient unless asked otherwise, here and in the engine.
inline constexpr uint32_t kDefaultStops = 8;

struct GradientSettings {
    uint64_t stops = kDefaultStops;  // profile bins, so the most stops per gradient
    uint16_t threshold = 0;          // least gradient strength, hundredths of a level; 0 = no test
    uint8_t border_width = 1;        // band along region borders kept out of fitting
    uint8_t merge_regions = 1;       // bit 0: merge adjacent regions one gradient fits
    friend bool operator==(const GradientSettings&, const GradientSettings&) = default;
};

// Stage parameters in field order, as StageInfo lists them.
inline std::vector<double> stage_params(const GradientSettings& s) {
    return {static_cast<double>(s.stops), static_cast<double>(s.threshold),
            static_cast<double>(s.border_width), static_cast<double>(s.merge_regions)};
}

}  // namespace shapewell::colorfit
