// Settings of gradient fitting, shared by GradientPass and the mosaic's
// colour cap. Made once per pipeline and never changed.
#pragma once

#include <cstdint>

namespace shapewell::colorfit::gradient {

struct GradientSettings {
    uint64_t stops = 0;         // profile bins, so the most stops per gradient
    uint16_t threshold = 0;     // smallest gradient strength, hundredths of a level; 0 = off
    uint8_t border_width = 0;   // pixels along region borders kept out of fitting
    uint8_t merge_regions = 0;  // bit 0: merge adjacent regions one gradient fits
};

}  // namespace shapewell::colorfit::gradient
