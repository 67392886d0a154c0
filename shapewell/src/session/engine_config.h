// The engine's own settings for one trace, made from a PLXConfig by the C
// interface after checking and clamping every field. Every stage reads
// this record, never the C one. Its defaults are the engine's: the C
// interface's defaults are taken from here.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "colorfit/gradient_settings.h"
#include "frontend/threshold_mode.h"
#include "ir/records.h"

namespace shapewell::session {

struct EngineConfig {
    std::optional<double> simplify;            // curve simplifier tolerance, > 0
    std::optional<uint64_t> max_colors;        // colour limit
    std::optional<double> gradient_threshold;  // override; the C interface never sets it
    std::vector<Rgba> custom_palette;          // the C interface leaves it empty
    std::optional<int32_t> path_precision;     // decimals, >= 0
    uint64_t filter_speckle = 4;
    double length_threshold = 4.0;
    uint64_t max_iterations = 10;
    double upscale = 1.0;  // 1.0 ... 4.0
    double adaptive_t = frontend::kDefaultAdaptiveOffset;
    int32_t color_precision = 6;                        // 1 ... 8
    int32_t layer_difference = 16;                      // 0 ... 255
    int32_t corner_threshold = 60;                      // degrees, 0 ... 180
    int32_t splice_threshold = 45;                      // degrees, 0 ... 180
    uint32_t gradient_stops = colorfit::kDefaultStops;  // >= 2
    uint32_t adaptive_window = 0;
    uint32_t watershed_detail = 128;
    bool hierarchical = false;
    bool fit_gradients = true;
    bool merge_regions = true;
    bool clean_bands = false;
    bool group_by_fill = true;
    bool shape_primitives = false;
    bool outline = false;
    bool seam_strokes = true;
    bool prescaled = false;
    bool binary_adaptive = false;
    uint8_t clustering = 0;
    uint8_t mode = 2;
    uint8_t denoise = 0;   // 0 ... 2
    uint8_t optimize = 1;  // 0 ... 2
    uint8_t binary_threshold = frontend::kDefaultThreshold;

    friend bool operator==(const EngineConfig&, const EngineConfig&) = default;
};

// The effective upscale u': upscale when finite and above 1, else 1.
inline double effective_upscale(const EngineConfig& c) {
    return std::isfinite(c.upscale) && c.upscale > 1.0 ? c.upscale : 1.0;
}

// Degrees to radians, divided first and then multiplied.
inline double rad(double degrees) {
    return degrees / 180.0 * 3.141592653589793;
}

}  // namespace shapewell::session
