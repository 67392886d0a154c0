/*
 * Turns the caller's C configuration into the engine's own, or into an error text. A wrong version
 * or an unknown clustering, hierarchical or mode value ends the conversion at once. Past those
 * checks nothing fails: out-of-range values are clamped, and some unusable ones leave the engine's
 * default in place.
 */
#include "lib/config.h"

#include <algorithm>
#include <cmath>

namespace plx {

using shapewell::session::EngineConfig;

std::variant<EngineConfig, std::string> convert_config(const PLXConfig& in) {
    if (in.version != PLX_CONFIG_VERSION)
        return "unsupported PLXConfig version " + std::to_string(in.version) + " (this build expects " +
               std::to_string(PLX_CONFIG_VERSION) + ")";
    if (in.clustering > PLX_CLUSTERING_WATERSHED)
        return "unknown clustering " + std::to_string(unsigned{in.clustering});
    if (in.hierarchical > PLX_HIERARCHICAL_CUTOUT)
        return "unknown hierarchical mode " + std::to_string(unsigned{in.hierarchical});
    if (in.mode > PLX_MODE_SPLINE) return "unknown fit mode " + std::to_string(unsigned{in.mode});

    EngineConfig c;  // the defaults stand where a field is not finite
    // Positive and finite only; a subnormal tolerance still counts.
    if (std::isfinite(in.simplify) && in.simplify > 0.0) c.simplify = in.simplify;
    // Zero means no limit, so the field keeps its default instead of becoming a limit of zero
    // colours.
    if (in.max_colors != 0) c.max_colors = in.max_colors;
    if (in.path_precision >= 0) c.path_precision = in.path_precision;
    c.filter_speckle = in.filter_speckle;
    // The finite test must come first, since std::max(NaN, 0.0) returns NaN. Negative lengths
    // become 0.
    if (std::isfinite(in.length_threshold)) c.length_threshold = std::max(in.length_threshold, 0.0);
    c.max_iterations = in.max_iterations;
    // Infinity and NaN give 1.0, not the upper bound: 0.5 becomes 1.0, 9.0 becomes 4.0, infinity
    // 1.0.
    c.upscale = std::isfinite(in.upscale) && in.upscale >= 1.0 ? std::min(in.upscale, 4.0) : 1.0;
    if (std::isfinite(in.adaptive_t)) c.adaptive_t = in.adaptive_t;
    c.color_precision = std::min(std::max(in.color_precision, 1), 8);
    c.layer_difference = std::min(std::max(in.layer_difference, 0), 255);
    // Angles saturate and do not wrap: 270 becomes 180, -5 becomes 0.
    c.corner_threshold = std::min(std::max(in.corner_threshold, 0), 180);
    c.splice_threshold = std::min(std::max(in.splice_threshold, 0), 180);
    c.gradient_stops = std::max<uint32_t>(in.gradient_stops, 2);
    c.adaptive_window = in.adaptive_window;
    c.watershed_detail = in.watershed_detail;
    c.hierarchical = in.hierarchical == PLX_HIERARCHICAL_CUTOUT;
    c.fit_gradients = in.fit_gradients != 0;
    c.merge_regions = in.merge_regions != 0;
    c.clean_bands = in.clean_bands != 0;
    c.group_by_fill = in.group_by_fill != 0;
    c.shape_primitives = in.shape_primitives != 0;
    c.outline = in.output_style == PLX_OUTPUT_OUTLINE;
    // No PLXConfig field controls this, so callers cannot turn it off.
    c.seam_strokes = true;
    c.prescaled = in.prescaled != 0;
    c.binary_adaptive = in.binary_adaptive != 0;
    c.clustering = in.clustering;
    c.mode = in.mode;
    // Unlike the enumerations checked above, too large a value is lowered to the highest level: 7
    // becomes 2.
    c.denoise = std::min<uint8_t>(in.denoise, PLX_DENOISE_DOMINANT);
    c.optimize = std::min<uint8_t>(in.optimize, PLX_OPTIMIZE_MORE);
    c.binary_threshold = in.binary_threshold;
    return c;
}

}  // namespace plx
