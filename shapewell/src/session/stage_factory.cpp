/*
 * Turns parameters into stage objects: a call builds one concrete front end, region pass, fitter,
 * simplifier or tidying pass and hands it back through its interface type, owned by the caller.
 * Callers thus need the interface and settings headers, while the implementation headers are
 * included here. No stage runs here and no state is kept between calls. Arguments are forwarded
 * without a check, so a range has to be kept by the caller or dealt with by the stage. The
 * gradient and hidden passes can be tied together by a shared label handoff, and the prepass front
 * end is built around another front end made beforehand.
 */
#include "session/stage_factory.h"

#include "clean/clean_fitters.h"
#include "clean/clean_label_pass.h"
#include "colorfit/cap/cap_pass.h"
#include "colorfit/gradient/fitting.h"
#include "colorfit/palette.h"
#include "colorfit/quantize.h"
#include "editable/collinear_pass.h"
#include "editable/dedupe_pass.h"
#include "editable/group_pass.h"
#include "editable/hidden_pass.h"
#include "editable/outline_style_pass.h"
#include "editable/primitives_pass.h"
#include "editable/rescale_pass.h"
#include "editable/round_pass.h"
#include "fitter/cluster_fitters.h"
#include "frontend/cluster_frontend.h"
#include "frontend/threshold_frontend.h"
#include "frontend/watershed/segment.h"
#include "mosaic/fit/chain_fitters.h"
#include "prepass/prepass_frontend.h"
#include "session/noop_pass.h"
#include "session/unsupported_stages.h"
#include "simplify/simplify.h"

namespace shapewell::session {
namespace {

template <class Placeholder>
auto unsupported(const char* kind, std::vector<double> params = {}) {
    return std::make_unique<Placeholder>(StageInfo{kind, std::move(params)});
}

}  // namespace

// Front ends.

std::unique_ptr<Frontend> make_cluster_frontend(uint64_t area, int32_t color_shift,
                                                int32_t layer_difference) {
    return std::make_unique<frontend::ClusterFrontend>(area, color_shift, layer_difference);
}

std::unique_ptr<Frontend> make_threshold_frontend(frontend::ThresholdMode mode, uint64_t area,
                                                  bool diagonal) {
    return std::make_unique<frontend::ThresholdFrontend>(mode, area, diagonal);
}

// layer_difference is 8 bits wide here but a signed 32-bit value for the cluster front end, so one
// setting can't be passed to both unchecked: 300 would arrive here as 44, its value modulo 256.
std::unique_ptr<Frontend> make_watershed_frontend(uint64_t area, uint32_t detail, uint8_t layer_difference) {
    return std::make_unique<frontend::watershed::WatershedFrontend>(area, detail, layer_difference);
}

// Takes over `inner`, so the inner front end has to be made first and the caller's pointer is null
// after the call. `denoise` is 8 bits wide and wraps for larger arguments.
std::unique_ptr<Frontend> make_prepass_frontend(std::unique_ptr<Frontend> inner, double factor,
                                                uint8_t denoise) {
    return std::make_unique<prepass::PrepassFrontend>(std::move(inner), factor, denoise);
}

// Region passes.

std::unique_ptr<RegionPass> make_gradient_pass(const colorfit::GradientSettings& settings,
                                               std::shared_ptr<mosaic::LabelHandoff> labels) {
    // The handoff only links two passes when the caller gives the same shared_ptr to
    // make_hidden_pass as well; with the default null there is no link. Moving it spares a
    // reference count update, and the caller's own copy stays valid.
    return std::make_unique<colorfit::gradient::GradientPass>(settings, std::move(labels));
}

std::unique_ptr<RegionPass> make_palette_pass(std::vector<Rgba> palette) {
    // The palette comes in by value and is moved on, so a caller that moves its vector in pays for
    // no copy of the colours.
    return std::make_unique<colorfit::palette::PalettePass>(std::move(palette));
}

std::unique_ptr<RegionPass> make_merge_pass() {
    return std::make_unique<colorfit::palette::MergePass>();
}

std::unique_ptr<RegionPass> make_quantize_regions_pass(uint64_t max_colors) {
    return std::make_unique<colorfit::quantize::QuantizeRegionsPass>(max_colors);
}

// Takes the same max_colors as make_quantize_regions_pass and returns the same interface, so
// exchanging the two compiles silently; only info() or the result can tell them apart.
std::unique_ptr<RegionPass> make_quantize_pixels_pass(uint64_t max_colors) {
    return std::make_unique<colorfit::quantize::QuantizePixelsPass>(max_colors);
}

std::unique_ptr<RegionPass> make_clean_label_pass(const clean::CleanLabelSettings& settings) {
    return std::make_unique<clean::CleanLabelPass>(settings);
}

// Needs the handoff given to the gradient pass, not merely an equal one: the two passes meet
// through the shared object.
std::unique_ptr<RegionPass> make_hidden_pass(std::shared_ptr<mosaic::LabelHandoff> labels) {
    return std::make_unique<editable::HiddenPass>(std::move(labels));
}

std::unique_ptr<RegionPass> make_noop_pass() {
    return std::make_unique<NoopPass>();
}

std::unique_ptr<RegionPass> make_cap_pass(const mosaic::MosaicSettings& settings) {
    return std::make_unique<colorfit::cap::CapPass>(settings);
}

// Per-cluster fitters.

std::unique_ptr<ClusterFitter> make_cluster_pixel_fitter() {
    return std::make_unique<fitter::ClusterPixelFitter>();
}

std::unique_ptr<ClusterFitter> make_cluster_simplify_fitter() {
    return std::make_unique<fitter::ClusterSimplifyFitter>();
}

std::unique_ptr<ClusterFitter> make_cluster_spline_fitter(double corner_threshold, double length_threshold,
                                                          uint64_t max_iterations, double splice_threshold) {
    // SplineSettings is filled by position. Three of the four values are doubles, so swapping two
    // of them here or at the call compiles without a warning.
    return std::make_unique<fitter::ClusterSplineFitter>(
        fitter::SplineSettings{corner_threshold, length_threshold, max_iterations, splice_threshold});
}

// Takes the same CleanFitParams type as make_clean_fitter, so one set of numbers can serve both
// the per-cluster and the mosaic fitter.
std::unique_ptr<ClusterFitter> make_cluster_clean_fitter(const clean::CleanFitParams& params) {
    return std::make_unique<clean::ClusterCleanFitter>(params);
}

// Mosaic chain fitters.

std::unique_ptr<ChainFitter> make_pixel_fitter() {
    return std::make_unique<mosaic::fit::PixelFitter>();
}

std::unique_ptr<ChainFitter> make_simplify_fitter() {
    return std::make_unique<mosaic::fit::SimplifyFitter>();
}

// Same four parameters in the same order as make_cluster_spline_fitter, but passed on singly
// instead of in a settings struct; a change of order has to be made in both.
std::unique_ptr<ChainFitter> make_spline_fitter(double corner_threshold, double length_threshold,
                                                uint64_t max_iterations, double splice_threshold) {
    return std::make_unique<mosaic::fit::SplineFitter>(corner_threshold, length_threshold, max_iterations,
                                                       splice_threshold);
}

std::unique_ptr<ChainFitter> make_clean_fitter(const clean::CleanFitParams& params) {
    return std::make_unique<clean::CleanFitter>(params);
}

// Path simplifier.

std::unique_ptr<PathSimplifier> make_path_simplifier(double tolerance, double corner_angle) {
    // The return type is the interface in shapewell, while the object is the class of the same
    // name in simplify. This constructor picks fit_curves as the curve fitter. The angle is in
    // radians, so 60 degrees is passed as about 1.047, and a tolerance of 0 or less leaves paths
    // unchanged.
    return std::make_unique<simplify::PathSimplifier>(tolerance, corner_angle);
}

// Tidying passes.

std::unique_ptr<EditablePass> make_round_pass(uint32_t decimals) {
    return std::make_unique<editable::RoundPass>(decimals);
}

std::unique_ptr<EditablePass> make_collinear_pass() {
    return std::make_unique<editable::CollinearPass>();
}

std::unique_ptr<EditablePass> make_dedupe_pass(double max_angle, double color_tolerance) {
    return std::make_unique<editable::DedupePass>(max_angle, color_tolerance);
}

std::unique_ptr<EditablePass> make_primitives_pass(double tolerance) {
    return std::make_unique<editable::PrimitivesPass>(tolerance);
}

std::unique_ptr<EditablePass> make_outline_style_pass(double tolerance) {
    return std::make_unique<editable::OutlineStylePass>(tolerance);
}

// overlap_check is a number, not a bool, and is 8 bits wide: an argument of 256 would arrive as 0.
std::unique_ptr<EditablePass> make_group_pass(uint8_t overlap_check) {
    return std::make_unique<editable::GroupPass>(overlap_check);
}

std::unique_ptr<EditablePass> make_rescale_pass(double factor) {
    return std::make_unique<editable::RescalePass>(factor);
}

}  // namespace shapewell::session
