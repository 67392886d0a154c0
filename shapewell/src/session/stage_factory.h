// One factory per stage kind, each taking that stage's parameters in the
// order the stage lists them. session::build_pipeline makes every stage
// through these, so a stage's implementation is swapped in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "clean/clean_fit_params.h"
#include "clean/clean_label_settings.h"
#include "colorfit/gradient_settings.h"
#include "frontend/threshold_mode.h"
#include "mosaic/label_map.h"
#include "mosaic/mosaic_settings.h"
#include "session/stages.h"

namespace shapewell::session {

// Front ends.
std::unique_ptr<Frontend> make_cluster_frontend(uint64_t area, int32_t color_shift, int32_t layer_difference);
std::unique_ptr<Frontend> make_threshold_frontend(frontend::ThresholdMode mode, uint64_t area, bool diagonal);
std::unique_ptr<Frontend> make_watershed_frontend(uint64_t area, uint32_t detail, uint8_t layer_difference);
std::unique_ptr<Frontend> make_prepass_frontend(std::unique_ptr<Frontend> inner, double factor,
                                                uint8_t denoise);

// Region passes.
// A shared handoff passes the gradient pass's label map on to the hidden
// pass; only for passes with none between them that moves a region.
std::unique_ptr<RegionPass> make_gradient_pass(const colorfit::GradientSettings& settings,
                                               std::shared_ptr<mosaic::LabelHandoff> labels = nullptr);
std::unique_ptr<RegionPass> make_palette_pass(std::vector<Rgba> palette);
std::unique_ptr<RegionPass> make_merge_pass();
std::unique_ptr<RegionPass> make_quantize_regions_pass(uint64_t max_colors);
std::unique_ptr<RegionPass> make_quantize_pixels_pass(uint64_t max_colors);
std::unique_ptr<RegionPass> make_clean_label_pass(const clean::CleanLabelSettings& settings);
std::unique_ptr<RegionPass> make_hidden_pass(std::shared_ptr<mosaic::LabelHandoff> labels = nullptr);
std::unique_ptr<RegionPass> make_noop_pass();
std::unique_ptr<RegionPass> make_cap_pass(const mosaic::MosaicSettings& settings);

// Per-cluster fitters.
std::unique_ptr<ClusterFitter> make_cluster_pixel_fitter();
std::unique_ptr<ClusterFitter> make_cluster_simplify_fitter();
std::unique_ptr<ClusterFitter> make_cluster_spline_fitter(double corner_threshold, double length_threshold,
                                                          uint64_t max_iterations, double splice_threshold);
std::unique_ptr<ClusterFitter> make_cluster_clean_fitter(const clean::CleanFitParams& params);

// Mosaic chain fitters.
std::unique_ptr<ChainFitter> make_pixel_fitter();
std::unique_ptr<ChainFitter> make_simplify_fitter();
std::unique_ptr<ChainFitter> make_spline_fitter(double corner_threshold, double length_threshold,
                                                uint64_t max_iterations, double splice_threshold);
std::unique_ptr<ChainFitter> make_clean_fitter(const clean::CleanFitParams& params);

// Path simplifier.
std::unique_ptr<PathSimplifier> make_path_simplifier(double tolerance, double corner_angle);

// Tidying passes.
std::unique_ptr<EditablePass> make_round_pass(uint32_t decimals);
std::unique_ptr<EditablePass> make_collinear_pass();
std::unique_ptr<EditablePass> make_dedupe_pass(double max_angle, double color_tolerance);
std::unique_ptr<EditablePass> make_primitives_pass(double tolerance);
std::unique_ptr<EditablePass> make_outline_style_pass(double tolerance);
std::unique_ptr<EditablePass> make_group_pass(uint8_t overlap_check);
std::unique_ptr<EditablePass> make_rescale_pass(double factor);

}  // namespace shapewell::session
