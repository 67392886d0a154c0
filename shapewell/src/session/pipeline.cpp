/*
 * Turns one EngineConfig into the stages of a trace and the numbers they run with. build_pipeline
 * calls the helpers, which read nothing but the configuration, so they share no state and can be
 * called in any order. The hierarchical flag picks both the fitter and the list of region passes,
 * and these two choices have to agree. Pixel lengths are mostly multiplied by effective_upscale
 * because the stages work on the enlarged image, while angles are only converted to radians.
 * Passes run in the order they are pushed, so that order is part of the result.
 */
#include "session/pipeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "clean/clean_fit_params.h"
#include "clean/clean_label_settings.h"
#include "session/stage_factory.h"

namespace shapewell::session {
namespace {

constexpr double kDedupeMaxAngle = 0.17453292519943295;  // 10 degrees
constexpr double kDedupeColorTolerance = 8.0;

// The clean fitters' parameters grow with k = (u' - 1) / 2 + 1.
clean::CleanFitParams clean_fit_params(const EngineConfig& c) {
    const double u = effective_upscale(c);
    const double k = u > 1.0 ? (u - 1.0) * 0.5 + 1.0 : 1.0;
    clean::CleanFitParams p;
    p.smooth_radius = std::max<uint64_t>(saturate_u64(std::round(6.0 * k)), 1);
    p.max_shift = k;
    p.corner_span = std::max<uint64_t>(saturate_u64(std::round(4.0 * k)), 1);
    p.corner_angle = rad(c.corner_threshold);
    p.fit_tolerance = k;
    p.min_line_length = 8.0 * k;
    p.line_tolerance = 1.25;
    return p;
}

// One source for the mosaic settings and the per-cluster pass, so both routes clean labels with
// the same numbers.
clean::CleanLabelSettings label_cleaning() {
    return clean::CleanLabelSettings{2, 3, 2, 0.55, 4.0, 1};
}

mosaic::MosaicSettings mosaic_settings(const EngineConfig& c) {
    mosaic::MosaicSettings s;
    s.clean_bands = c.clean_bands;
    s.cleaning = label_cleaning();
    // A custom palette overrides the colour cap. The test is for presence, so a cap of 0 still
    // counts as set.
    if (c.max_colors && c.custom_palette.empty()) s.max_colors = c.max_colors;
    s.outline_style = c.outline;
    if (c.fit_gradients) s.gradients = gradient_settings(c);
    s.merge_threshold = merge_threshold(c);
    return s;
}

std::unique_ptr<ChainFitter> chain_fitter(const EngineConfig& c) {
    const double u = effective_upscale(c);
    switch (c.mode) {
        case 0:
            return make_pixel_fitter();
        case 1:
            return make_simplify_fitter();
        default:
            if (c.clean_bands) return make_clean_fitter(clean_fit_params(c));
            return make_spline_fitter(rad(c.corner_threshold), c.length_threshold * u, c.max_iterations,
                                      rad(c.splice_threshold));
    }
}

// Has to choose the same kind of fitter for each mode as chain_fitter does; a new mode needs a
// case in both.
std::unique_ptr<ClusterFitter> cluster_fitter(const EngineConfig& c) {
    const double u = effective_upscale(c);
    switch (c.mode) {
        case 0:
            return make_cluster_pixel_fitter();
        case 1:
            return make_cluster_simplify_fitter();
        default:
            if (c.clean_bands) return make_cluster_clean_fitter(clean_fit_params(c));
            return make_cluster_spline_fitter(rad(c.corner_threshold), c.length_threshold * u,
                                              c.max_iterations, rad(c.splice_threshold));
    }
}

// Clamps before narrowing: 300 becomes 255, where a bare cast would wrap it to 44.
uint8_t clamped_layer_difference(const EngineConfig& c) {
    return static_cast<uint8_t>(std::clamp(c.layer_difference, 0, 255));
}

// Order matters here: gradients are fitted first, then colours reduced, then labels cleaned, and
// hidden regions handled on the final result. A palette excludes the colour cap, as in
// mosaic_settings.
std::vector<std::unique_ptr<RegionPass>> per_cluster_region_passes(const EngineConfig& c) {
    std::vector<std::unique_ptr<RegionPass>> passes;
    // The gradient pass only paints regions: with no pass between it and
    // the hidden pass, both read one label map.
    const bool one_map =
        c.fit_gradients && c.group_by_fill && c.custom_palette.empty() && !c.max_colors && !c.clean_bands;
    const auto labels = one_map ? std::make_shared<mosaic::LabelHandoff>() : nullptr;
    if (c.fit_gradients) passes.push_back(make_gradient_pass(gradient_settings(c), labels));
    if (!c.custom_palette.empty()) {
        passes.push_back(make_palette_pass(c.custom_palette));
        passes.push_back(make_merge_pass());
    } else if (c.max_colors) {
        passes.push_back(c.fit_gradients ? make_quantize_regions_pass(*c.max_colors)
                                         : make_quantize_pixels_pass(*c.max_colors));
        passes.push_back(make_merge_pass());
    }
    if (c.clean_bands) passes.push_back(make_clean_label_pass(label_cleaning()));
    if (c.group_by_fill) {
        passes.push_back(make_hidden_pass(labels));
    } else if (passes.empty()) {
        // Reached only when no gradient, colour, cleaning or grouping setting added a pass.
        passes.push_back(make_noop_pass());
    }
    return passes;
}

std::vector<std::unique_ptr<RegionPass>> mosaic_region_passes(const EngineConfig& c) {
    std::vector<std::unique_ptr<RegionPass>> passes;
    if (!c.custom_palette.empty()) {
        passes.push_back(make_palette_pass(c.custom_palette));
        passes.push_back(make_merge_pass());
    }
    // Added whatever the settings, so this list is never empty. The colour cap travels inside the
    // mosaic settings instead of as a quantize pass.
    passes.push_back(make_cap_pass(mosaic_settings(c)));
    return passes;
}

std::vector<std::unique_ptr<EditablePass>> editable_passes(const EngineConfig& c) {
    const double u = effective_upscale(c);
    std::vector<std::unique_ptr<EditablePass>> passes;
    if (c.optimize != 0) {
        passes.push_back(make_round_pass(c.path_precision ? static_cast<uint32_t>(*c.path_precision) : 2u));
        passes.push_back(make_collinear_pass());
    }
    if (c.fit_gradients) passes.push_back(make_dedupe_pass(kDedupeMaxAngle, kDedupeColorTolerance));
    if (c.shape_primitives) passes.push_back(make_primitives_pass(0.75 * u));
    if (c.outline) passes.push_back(make_outline_style_pass(0.5 * u));
    if (c.group_by_fill) passes.push_back(make_group_pass(c.hierarchical ? 0 : 1));
    // Has to stay last: the primitives and outline passes get figures in enlarged pixels, 1.5 and
    // 1.0 at u = 2, which would not fit coordinates already scaled back.
    if (u > 1.0) passes.push_back(make_rescale_pass(1.0 / c.upscale));
    return passes;
}

svg::SvgOptions svg_options(const EngineConfig& c) {
    svg::SvgOptions o;
    o.seam_strokes = c.hierarchical && c.mode != 0 && c.seam_strokes;
    o.seam_width = 0.25;
    o.path_precision = c.path_precision;
    o.optimize = c.optimize != 0;
    o.optimize_level2 = c.optimize == 2;
    o.group_by_fill = c.group_by_fill;
    o.outline = c.outline;
    return o;
}

}  // namespace

uint64_t saturate_u64(double v) {
    if (!(v > 0.0)) return 0;  // NaN, negatives and zero
    // The constant is 2^64, the first double out of range. The largest uint64_t has no exact
    // double, and casting a value of 2^64 or more is undefined, so the test comes before the cast.
    if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

uint64_t speckle_area(const EngineConfig& c) {
    const double u = effective_upscale(c);
    // A speckle of 4 at u = 2 gives 16 here and an area of 64 below.
    const uint64_t square = c.filter_speckle * c.filter_speckle;  // wraps like the integer product it is
    return saturate_u64(std::round(u * (u * static_cast<double>(square))));
}

colorfit::GradientSettings gradient_settings(const EngineConfig& c) {
    const double u = effective_upscale(c);
    // An explicit override wins. Otherwise the default is 0.5 with a colour cap and 0 without; it
    // is stored in hundredths, so 0.5 becomes 50.
    const double t = c.gradient_threshold ? *c.gradient_threshold : (c.max_colors ? 0.5 : 0.0);
    colorfit::GradientSettings g;
    g.stops = std::max<uint64_t>(c.gradient_stops, 2);
    // fmax/fmin drop a NaN override instead of propagating it.
    g.threshold = static_cast<uint16_t>(
        std::min<uint64_t>(saturate_u64(std::round(std::fmin(std::fmax(t, 0.0), 255.0) * 100.0)), 65535));
    // Follows the enlargement within 1 to 8: u = 2.5 rounds to 3, and u = 12 stops at 8.
    g.border_width =
        u > 1.0 ? static_cast<uint8_t>(std::clamp<uint64_t>(saturate_u64(std::round(u)), 1, 8)) : 1;
    g.merge_regions = c.merge_regions ? 1 : 0;
    return g;
}

int32_t merge_threshold(const EngineConfig& c) {
    if (c.clustering == 2) {
        // Signed arithmetic keeps a detail above 255 from wrapping. Detail 128 gives 127 / 8 = 15;
        // 255 gives 0 and 300 gives -5, both raised to 2.
        const int64_t l = (255 - static_cast<int64_t>(c.watershed_detail)) / 8;
        return static_cast<int32_t>(std::max<int64_t>(2, l));
    }
    return c.layer_difference;
}

double prepass_factor(const EngineConfig& c) {
    return c.prescaled ? 1.0 : c.upscale;
}

std::unique_ptr<Frontend> build_inner_frontend(const EngineConfig& c) {
    const uint64_t area = speckle_area(c);
    switch (c.clustering) {
        case 0:
            return make_cluster_frontend(area, 8 - c.color_precision, c.layer_difference);
        case 1: {
            const auto mode = c.binary_adaptive
                                  ? frontend::ThresholdMode::adaptive(c.adaptive_window, c.adaptive_t)
                                  : frontend::ThresholdMode::fixed(c.binary_threshold);
            return make_threshold_frontend(mode, area, false);
        }
        default:
            return make_watershed_frontend(area, c.watershed_detail, clamped_layer_difference(c));
    }
}

Pipeline build_pipeline(const EngineConfig& c) {
    Pipeline p;
    if (c.hierarchical) {
        p.fitter = MosaicFitting{mosaic_settings(c), chain_fitter(c)};
    } else {
        p.fitter = cluster_fitter(c);
    }

    p.frontend = build_inner_frontend(c);
    const double factor = prepass_factor(c);
    // Denoising alone is enough to add the prepass. Without it the factor must be finite and above
    // 1, so NaN and infinity leave the inner front end unwrapped. The wrapper takes ownership of
    // that front end.
    if (c.denoise != 0 || (std::isfinite(factor) && factor > 1.0))
        p.frontend = make_prepass_frontend(std::move(p.frontend), factor, c.denoise);

    p.region_passes = c.hierarchical ? mosaic_region_passes(c) : per_cluster_region_passes(c);

    // Tests presence, not value. The tolerance is scaled because simplifying happens before the
    // rescale pass.
    if (c.simplify)
        p.simplifiers.push_back(
            make_path_simplifier(*c.simplify * effective_upscale(c), rad(c.corner_threshold)));

    p.editable_passes = editable_passes(c);
    p.svg = svg_options(c);
    return p;
}

}  // namespace shapewell::session
