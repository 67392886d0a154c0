/*
 * Checks how an EngineConfig is turned into a pipeline of stages, and that the default region
 * passes give the right result when run. The assembly tests reduce a built pipeline to the kind
 * and parameters of its stages and compare those with tables, so no image is processed there.
 * Further tests cover the derived numbers, such as merge threshold, speckle area and gradient
 * settings, and the placeholder stages that report themselves as unsupported. The last test
 * applies the passes to real segmentations, reusing one pipeline to expose state carried from run
 * to run.
 */
#include "session/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "colorfit/gradient/fitting.h"
#include "editable/hidden_pass.h"
#include "label_fixture.h"
#include "session/unsupported_stage.h"
#include "session/unsupported_stages.h"

using namespace shapewell;
using namespace shapewell::session;

namespace {

// Expected parameters are compared with EXPECT_EQ and not with a near check, so these constants
// must be written in a way that rounds to the same doubles as the pipeline's own angles.
const double kRad60 = 60.0 / 180.0 * 3.141592653589793;
const double kRad45 = 45.0 / 180.0 * 3.141592653589793;
const double kTenDegrees = 0.17453292519943295;

// The stage choices of a pipeline as plain values.
struct Shape {
    StageInfo fitter;
    StageInfo frontend;
    std::vector<StageInfo> region_passes;
    std::vector<StageInfo> simplifiers;
    std::vector<StageInfo> editable_passes;
    svg::SvgOptions svg;
    // The defaulted comparison takes in each member, so a field added here joins the rebuild check
    // by itself. The comparison with the table still needs its own EXPECT_EQ.
    friend bool operator==(const Shape&, const Shape&) = default;
};

// The order of the list is kept, because the order of the stages is part of what the tests check.
template <class T>
std::vector<StageInfo> infos(const std::vector<std::unique_ptr<T>>& stages) {
    std::vector<StageInfo> out;
    for (const auto& s : stages) out.push_back(s->info());
    return out;
}

Shape shape_of(const Pipeline& p) {
    Shape s;
    // The fitter is a variant, and std::get throws if asked for the alternative it does not hold,
    // so is_mosaic() has to be consulted first.
    if (p.is_mosaic())
        s.fitter = std::get<MosaicFitting>(p.fitter).fitter->info();
    else
        s.fitter = std::get<std::unique_ptr<ClusterFitter>>(p.fitter)->info();
    s.frontend = p.frontend->info();
    s.region_passes = infos(p.region_passes);
    s.simplifiers = infos(p.simplifiers);
    s.editable_passes = infos(p.editable_passes);
    s.svg = p.svg;
    return s;
}

// Used for failure messages. std::to_string prints six decimals, so two parameters that differ by
// less look the same in the text although the comparison failed.
std::string describe(const StageInfo& i) {
    std::string s = i.kind + "(";
    for (double v : i.params) s += std::to_string(v) + ",";
    return s + ")";
}

std::string describe(const std::vector<StageInfo>& list) {
    std::string s;
    for (const auto& i : list) s += describe(i) + " ";
    return s;
}

svg::SvgOptions svg_options(bool seams, std::optional<int32_t> precision, bool optimize, bool level2,
                            bool group, bool outline) {
    // The values go in by position, so their order must follow the members of SvgOptions. The 0.25
    // is the same for all cases.
    return {seams, 0.25, precision, optimize, level2, group, outline};
}

// Expected in the stacked cases, except the one that turns group_by_fill off. The mosaic cases
// have no hidden pass.
const StageInfo kHidden{"HiddenPass", {}};
const StageInfo kMerge{"MergePass", {}};
const StageInfo kCollinear{"CollinearPass", {}};
// Expected where gradients are fitted; the cases that turn fit_gradients off have no DedupePass.
const StageInfo kDedupe{"DedupePass", {kTenDegrees, 8.0}};
const StageInfo kRound2{"RoundPass", {2}};
// The stacked cases expect 1 here, while the mosaic cases that group expect 0.
const StageInfo kGroupStacked{"GroupPass", {1}};
// The CapPass expectations repeat these values after their first entry, even in cases that leave
// clean_bands off.
const StageInfo kCleaning{"CleanLabelPass", {2, 3, 2, 0.55, 4.0, 1}};

struct Case {
    const char* name;
    std::function<void(EngineConfig&)> change;
    Shape expected;
};

}  // namespace

TEST(PipelineAssembly, StageChoicesAndParameters) {
    const std::vector<Case> cases{
        {"defaults",
         [](EngineConfig&) {},
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"GradientPass", {8, 0, 1, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"upscale 3 with clean bands",
         [](EngineConfig& c) {
             // The input is not scaled yet, so a PrepassFrontend with factor 3 wraps the front end
             // and a final RescalePass of 1/3 undoes it. Cleaning bands selects another fitter and
             // also puts a label pass between the gradient and hidden passes.
             c.upscale = 3.0;
             c.clean_bands = true;
         },
         {{"ClusterCleanFitter", {12, 2.0, 8, kRad60, 2.0, 16.0, 1.25}},
          {"PrepassFrontend", {3.0, 0}},
          {{"GradientPass", {8, 0, 3, 1}}, kCleaning, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked, {"RescalePass", {1.0 / 3.0}}},
          svg_options(false, 2, true, false, true, false)}},
        {"upscale 3 prescaled spline",
         [](EngineConfig& c) {
             // The image already has the larger size, so the wrapper is gone, but lengths still
             // grow with the scale: 4 becomes 12, and the speckle area 16 becomes 16 * 3 * 3 =
             // 144. The result is still scaled back by 1/3.
             c.upscale = 3.0;
             c.prescaled = true;
         },
         {{"ClusterSplineFitter", {kRad60, 12.0, 10, kRad45}},
          {"ClusterFrontend", {144, 2, 16}},
          {{"GradientPass", {8, 0, 3, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked, {"RescalePass", {1.0 / 3.0}}},
          svg_options(false, 2, true, false, true, false)}},
        {"upscale 2.5 rounds the border away from zero",
         [](EngineConfig& c) {
             // The tie decides the border: 2.5 becomes 3, where rounding to even would give 2. The
             // speckle area is 2.5 * 2.5 = 6.25, stored as 6, and the way back is 1 / 2.5 = 0.4.
             c.upscale = 2.5;
             c.prescaled = true;
             c.filter_speckle = 1;
         },
         {{"ClusterSplineFitter", {kRad60, 10.0, 10, kRad45}},
          {"ClusterFrontend", {6, 2, 16}},
          {{"GradientPass", {8, 0, 3, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked, {"RescalePass", {0.4}}},
          svg_options(false, 2, true, false, true, false)}},
        {"mosaic watershed detail 100",
         [](EngineConfig& c) {
             // The hierarchical flag selects the mosaic, where a single CapPass takes the place of
             // the separate gradient and hidden passes. Its last parameter is the merge threshold,
             // 19 for a detail of 100.
             c.hierarchical = true;
             c.clustering = 2;
             c.watershed_detail = 100;
         },
         {{"SplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"WatershedFrontend", {16, 100, 16}},
          {{"CapPass", {0, 2, 3, 2, 0.55, 4.0, 1, 0, 0, 1, 8, 0, 1, 1, 19}}},
          {},
          {kRound2, kCollinear, kDedupe, {"GroupPass", {0}}},
          svg_options(true, 2, true, false, true, false)}},
        {"mosaic with cap, cleaning and outline",
         [](EngineConfig& c) {
             // In the CapPass list an unset cap is a lone 0 and a set one is 1 followed by its
             // value, so the list is one entry longer here. The cap also raises the gradient
             // threshold from 0 to 50. A layer difference of 0 reaches both the front end and the
             // end of the CapPass list.
             c.hierarchical = true;
             c.max_colors = 8;
             c.clean_bands = true;
             c.outline = true;
             c.group_by_fill = false;
             c.layer_difference = 0;
         },
         {{"CleanFitter", {6, 1.0, 4, kRad60, 1.0, 8.0, 1.25}},
          {"ClusterFrontend", {16, 2, 0}},
          {{"CapPass", {1, 2, 3, 2, 0.55, 4.0, 1, 1, 8, 1, 1, 8, 50, 1, 1, 0}}},
          {},
          {kRound2, kCollinear, kDedupe, {"OutlineStylePass", {0.5}}},
          svg_options(true, 2, true, false, false, true)}},
        {"mosaic pixel fitter draws no seams",
         [](EngineConfig& c) {
             // Seams are expected off although seam_strokes is not touched: the pixel fitter
             // decides that. Without gradients their five entries in the CapPass list shrink to a
             // single 0.
             c.hierarchical = true;
             c.mode = 0;
             c.fit_gradients = false;
         },
         {{"PixelFitter", {}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"CapPass", {0, 2, 3, 2, 0.55, 4.0, 1, 0, 0, 0, 16}}},
          {},
          {kRound2, kCollinear, {"GroupPass", {0}}},
          svg_options(false, 2, true, false, true, false)}},
        {"mosaic simplify fitter",
         [](EngineConfig& c) {
             // Here the seams are off because the setting says so, since this fitter is not the
             // pixel one.
             c.hierarchical = true;
             c.mode = 1;
             c.seam_strokes = false;
         },
         {{"SimplifyFitter", {}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"CapPass", {0, 2, 3, 2, 0.55, 4.0, 1, 0, 0, 1, 8, 0, 1, 1, 16}}},
          {},
          {kRound2, kCollinear, kDedupe, {"GroupPass", {0}}},
          svg_options(false, 2, true, false, true, false)}},
        {"max colours without gradients",
         [](EngineConfig& c) {
             // Without gradients the cap is applied to pixels. Quantizing leaves neighbours with
             // equal paint, so MergePass has to come after it, and the hidden pass follows on the
             // joined regions.
             c.max_colors = 8;
             c.fit_gradients = false;
             c.mode = 0;
         },
         {{"ClusterPixelFitter", {}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"QuantizePixelsPass", {8}}, kMerge, kHidden},
          {},
          {kRound2, kCollinear, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"max colours with gradients",
         [](EngineConfig& c) {
             // With gradients the cap works on regions instead, and must come after GradientPass,
             // which would otherwise fit regions whose paints were already reduced.
             c.max_colors = 8;
             c.mode = 1;
         },
         {{"ClusterSimplifyFitter", {}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"GradientPass", {8, 50, 1, 1}}, {"QuantizeRegionsPass", {8}}, kMerge, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"no region pass chosen",
         [](EngineConfig& c) {
             // With gradients and grouping both off no region pass remains, and the list holds a
             // NoopPass instead of being empty.
             c.fit_gradients = false;
             c.group_by_fill = false;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"NoopPass", {}}},
          {},
          {kRound2, kCollinear},
          svg_options(false, 2, true, false, false, false)}},
        {"optimize 0",
         [](EngineConfig& c) {
             // Level 0 drops rounding and the collinear pass, but grouping does not depend on the
             // level and stays.
             c.optimize = 0;
             c.fit_gradients = false;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {kHidden},
          {},
          {kGroupStacked},
          svg_options(false, 2, false, false, true, false)}},
        {"optimize 2 without precision",
         [](EngineConfig& c) {
             // The unset precision goes to the SVG options as it is, while RoundPass still works
             // with 2. One gradient stop is raised to 2, and merge_regions shows up as the final 0
             // of GradientPass.
             c.optimize = 2;
             c.path_precision.reset();
             c.gradient_stops = 1;
             c.merge_regions = false;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"GradientPass", {2, 0, 1, 0}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, std::nullopt, true, true, true, false)}},
        {"precision 0",
         [](EngineConfig& c) {
             // Zero is a real precision, not the same as unset, so RoundPass gets 0 and not its
             // fallback of 2. A colour precision of 8 turns the second front-end value from 2 into
             // 0.
             c.path_precision = 0;
             c.color_precision = 8;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 0, 16}},
          {{"GradientPass", {8, 0, 1, 1}}, kHidden},
          {},
          {{"RoundPass", {0}}, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, 0, true, false, true, false)}},
        {"fixed threshold",
         [](EngineConfig& c) {
             // The leading 0 marks the fixed mode, followed by the threshold of 90. The next value
             // is the speckle area, which a speckle size of 0 makes 0.
             c.clustering = 1;
             c.binary_threshold = 90;
             c.filter_speckle = 0;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ThresholdFrontend", {0, 90, 0, 0}},
          {{"GradientPass", {8, 0, 1, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"adaptive threshold",
         [](EngineConfig& c) {
             // The leading 1 marks the adaptive mode. Window and offset take two entries where the
             // fixed mode has one, so the speckle area of 16 moves to fourth place.
             c.clustering = 1;
             c.binary_adaptive = true;
             c.adaptive_window = 31;
             c.adaptive_t = 7.5;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ThresholdFrontend", {1, 31, 7.5, 16, 0}},
          {{"GradientPass", {8, 0, 1, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"denoise alone wraps with factor 1",
         [](EngineConfig& c) {
             // Denoising needs the wrapper even when no scaling is left to do, hence the factor 1
             // beside upscale 2. The fitter length and the final RescalePass still follow the
             // upscale.
             c.denoise = 2;
             c.prescaled = true;
             c.upscale = 2.0;
         },
         {{"ClusterSplineFitter", {kRad60, 8.0, 10, kRad45}},
          {"PrepassFrontend", {1.0, 2}},
          {{"GradientPass", {8, 0, 2, 1}}, kHidden},
          {},
          {kRound2, kCollinear, kDedupe, kGroupStacked, {"RescalePass", {0.5}}},
          svg_options(false, 2, true, false, true, false)}},
        {"simplifier, primitives and outline with upscale 2",
         [](EngineConfig& c) {
             // The stages before RescalePass work in enlarged coordinates, so the tolerance
             // becomes 1.5 * 2 = 3 and the outline distance 0.5 * 2 = 1. RescalePass has to stay
             // last for that reason. The corner angle does not scale and is shared by fitter and
             // simplifier.
             c.upscale = 2.0;
             c.simplify = 1.5;
             c.shape_primitives = true;
             c.outline = true;
             c.corner_threshold = 90;
         },
         {{"ClusterSplineFitter", {3.141592653589793 / 2, 8.0, 10, kRad45}},
          {"PrepassFrontend", {2.0, 0}},
          {{"GradientPass", {8, 0, 2, 1}}, kHidden},
          {{"PathSimplifier", {3.0, 3.141592653589793 / 2}}},
          {kRound2,
           kCollinear,
           kDedupe,
           {"PrimitivesPass", {1.5}},
           {"OutlineStylePass", {1.0}},
           kGroupStacked,
           {"RescalePass", {0.5}}},
          svg_options(false, 2, true, false, true, true)}},
        {"custom palette replaces quantizing",
         [](EngineConfig& c) {
             // The palette wins over max_colors: no quantizing pass appears, and the merge follows
             // the palette mapping instead.
             c.custom_palette = {{1, 2, 3, 255}};
             c.max_colors = 4;
             c.fit_gradients = false;
         },
         {{"ClusterSplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"PalettePass", {1, 2, 3, 255}}, kMerge, kHidden},
          {},
          {kRound2, kCollinear, kGroupStacked},
          svg_options(false, 2, true, false, true, false)}},
        {"custom palette in the mosaic drops the cap",
         [](EngineConfig& c) {
             // Palette and merge run ahead of CapPass, so the mosaic is built from mapped colours.
             // The cap entry is 0 even though max_colors is 4.
             c.hierarchical = true;
             c.custom_palette = {{1, 2, 3, 255}};
             c.max_colors = 4;
             c.fit_gradients = false;
         },
         {{"SplineFitter", {kRad60, 4.0, 10, kRad45}},
          {"ClusterFrontend", {16, 2, 16}},
          {{"PalettePass", {1, 2, 3, 255}}, kMerge, {"CapPass", {0, 2, 3, 2, 0.55, 4.0, 1, 0, 0, 0, 16}}},
          {},
          {kRound2, kCollinear, {"GroupPass", {0}}},
          svg_options(true, 2, true, false, true, false)}},
    };
    for (const Case& c : cases) {
        EngineConfig config;
        // Set before the case makes its change, so that a case can still override or reset it.
        config.path_precision = 2;
        c.change(config);
        const Shape got = shape_of(build_pipeline(config));
        EXPECT_EQ(got.fitter, c.expected.fitter) << c.name << ": " << describe(got.fitter);
        EXPECT_EQ(got.frontend, c.expected.frontend) << c.name << ": " << describe(got.frontend);
        EXPECT_EQ(got.region_passes, c.expected.region_passes)
            << c.name << ": " << describe(got.region_passes);
        EXPECT_EQ(got.simplifiers, c.expected.simplifiers) << c.name << ": " << describe(got.simplifiers);
        EXPECT_EQ(got.editable_passes, c.expected.editable_passes)
            << c.name << ": " << describe(got.editable_passes);
        EXPECT_EQ(got.svg, c.expected.svg) << c.name;
        // No side effects: a second build is equal.
        EXPECT_EQ(shape_of(build_pipeline(config)), got) << c.name;
    }
}

TEST(PipelineAssembly, PrepassWrapsTheChosenFrontEnd) {
    EngineConfig config;
    config.upscale = 3.0;
    config.clustering = 2;
    config.layer_difference = 255;
    EXPECT_EQ(build_pipeline(config).frontend->info(), (StageInfo{"PrepassFrontend", {3.0, 0}}));
    // The inner front end is the one that would be wrapped. Its speckle area is already in
    // enlarged pixels, 16 * 9 = 144, as it works on the scaled image.
    EXPECT_EQ(build_inner_frontend(config)->info(), (StageInfo{"WatershedFrontend", {144, 128, 255}}));
    EXPECT_EQ(prepass_factor(config), 3.0);
    // With the scaling done beforehand and no denoising asked for, the wrapper has no work left
    // and the inner front end is used directly.
    config.prescaled = true;
    EXPECT_EQ(prepass_factor(config), 1.0);
    EXPECT_EQ(build_pipeline(config).frontend->info(), build_inner_frontend(config)->info());
}

TEST(PipelineAssembly, MergeThreshold) {
    struct Case {
        uint8_t clustering;
        uint32_t detail;
        int32_t layer_difference;
        int32_t expected;
    };
    // For clustering 2 the values follow 31 - detail / 8 in whole numbers, but not below 2: 100
    // gives 31 - 12 = 19, and 255 gives 0, raised to 2. The layer difference plays no part there,
    // while the other two modes return it unchanged. The detail of 4000000000 would turn negative
    // if it were squeezed into an int32_t first.
    for (const Case& c :
         {Case{2, 100, 16, 19}, Case{2, 255, 16, 2}, Case{2, 512, 16, 2}, Case{2, 0, 16, 31},
          Case{2, 128, 16, 15}, Case{2, 4000000000u, 16, 2}, Case{0, 100, 40, 40}, Case{1, 0, 0, 0}}) {
        EngineConfig config;
        config.clustering = c.clustering;
        config.watershed_detail = c.detail;
        config.layer_difference = c.layer_difference;
        EXPECT_EQ(merge_threshold(config), c.expected) << c.detail;
    }
}

TEST(PipelineAssembly, SpeckleAreaAndGradientSettings) {
    struct Case {
        uint64_t speckle;
        double upscale;
        std::optional<double> threshold_override;
        std::optional<uint64_t> max_colors;
        uint64_t area;
        uint16_t threshold;
        uint8_t border;
    };
    // The area is the square of speckle times upscale, for example (4 * 3) squared = 144. A
    // threshold override is held within 0 to 255 and multiplied by 100, so 1.234 gives 123 and
    // 1000 gives 25500. NaN gives 0 even with max_colors set, so it does not fall back to the 50
    // that a cap brings. In the last row the square is about 2.95e20, beyond 64 bits.
    const std::vector<Case> cases{
        {4, 1.0, std::nullopt, std::nullopt, 16, 0, 1},
        {4, 3.0, std::nullopt, 8, 144, 50, 3},
        {3, 1.5, std::nullopt, std::nullopt, 20, 0, 2},  // 20.25 -> 20; round(1.5) = 2
        {1, 2.5, std::nullopt, std::nullopt, 6, 0, 3},   // 6.25 -> 6
        {0, 4.0, 1.234, std::nullopt, 0, 123, 4},
        {2, 1.0, -3.0, 8, 4, 0, 1},
        {2, 1.0, 1000.0, std::nullopt, 4, 25500, 1},
        {2, 1.0, std::nan(""), 8, 4, 0, 1},
        {4294967295u, 4.0, std::nullopt, std::nullopt, UINT64_MAX, 0, 4},  // saturates
    };
    for (const Case& c : cases) {
        EngineConfig config;
        config.filter_speckle = c.speckle;
        config.upscale = c.upscale;
        config.gradient_threshold = c.threshold_override;
        config.max_colors = c.max_colors;
        EXPECT_EQ(speckle_area(config), c.area) << c.speckle << " " << c.upscale;
        const colorfit::GradientSettings g = gradient_settings(config);
        EXPECT_EQ(g.threshold, c.threshold) << c.speckle << " " << c.upscale;
        EXPECT_EQ(g.border_width, c.border) << c.upscale;
    }
}

TEST(PipelineAssembly, PlaceholdersFailAsUnsupported) {
    UnsupportedFrontend frontend(StageInfo{"ClusterFrontend", {16, 2, 16}});
    EXPECT_EQ(frontend.info(), (StageInfo{"ClusterFrontend", {16, 2, 16}}));
    ImageRecord image;
    // A front end can hand back an error in its result, so the placeholder reports failure there
    // and does not throw.
    auto segmented = frontend.segment_reporting(image, CancelFlag(), StageProgress());
    ASSERT_FALSE(segmented.ok());
    EXPECT_EQ(segmented.error().display(), "unsupported: ClusterFrontend");
    EXPECT_FALSE(frontend.segment(image).ok());

    UnsupportedEditablePass pass(StageInfo{"RoundPass", {2}});
    ir::Document document;
    // The editable pass reports by throwing. FAIL sits inside the try block to catch a placeholder
    // that returns normally.
    try {
        pass.apply(document);
        FAIL() << "a placeholder ran";
    } catch (const UnsupportedStage& e) {
        EXPECT_EQ(e.kind(), "RoundPass");
        EXPECT_STREQ(e.what(), "unsupported: RoundPass");
    }
}

// The default region passes share the gradient pass's label map with the
// hidden pass; a run broken off between them leaves nothing that a run on
// another segmentation would read.
TEST(PipelineAssembly, SharedLabelMapGivesThePlainPassesResult) {
    // The shift moves the second and fourth blocks together, so the small one, 4 to 9 across
    // before shifting, stays under the larger one from 2 to 13. The pixels reach at most 47 * 5 =
    // 235 and 31 * 7 = 217, so the ramps do not wrap.
    auto sheet = [](int shift) {
        Segmentation s;
        s.width = 48;
        s.height = 32;
        auto picture = std::make_shared<ImageRecord>();
        picture->width = s.width;
        picture->height = s.height;
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                picture->pixels.insert(picture->pixels.end(),
                                       {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7), 60, 255});
        s.image = std::move(picture);
        const auto block = fixture::block_region;
        // Region 1 lies under region 3; region 2 poked out of the image.
        s.regions = {block(0, 0, 48, 32, 1), block(4 + shift, 4, 6, 6, 2), block(30, 20, 30, 20, 3),
                     block(2 + shift, 2, 12, 12, 4)};
        return s;
    };
    auto paints = [](const Segmentation& s) {
        std::vector<Paint> out;
        for (const Region& r : s.regions) out.push_back(r.paint);
        return out;
    };
    const EngineConfig config;
    // One pipeline serves all three rounds, so anything its passes keep from an earlier
    // segmentation could show up in a later one.
    Pipeline p = build_pipeline(config);
    // Confirms that there are exactly two passes with the hidden one second, which the use of
    // index 0 below relies on.
    ASSERT_EQ(infos(p.region_passes), (std::vector<StageInfo>{p.region_passes[0]->info(), kHidden}));
    for (int shift = 0; shift < 3; ++shift) {
        // The shift of 10 more gives a different layout from the sheet that follows, so a label
        // map left over from here would not fit it.
        Segmentation broken = sheet(shift + 10);
        p.region_passes[0]->apply(broken);  // cancelled before the hidden pass
        Segmentation s = sheet(shift);
        for (auto& pass : p.region_passes) pass->apply(s);

        Segmentation plain = sheet(shift);
        // The reference comes from passes created on the spot, which have no earlier run behind
        // them and are not set up by the pipeline.
        colorfit::gradient::GradientPass(gradient_settings(config)).apply(plain);
        editable::HiddenPass().apply(plain);
        // One of the four blocks is fully covered and removed. The count also guards the
        // comparison below, which would pass if both runs were wrong in the same way.
        EXPECT_EQ(s.regions.size(), 3u) << shift;
        EXPECT_EQ(paints(s), paints(plain)) << shift;
    }
}
