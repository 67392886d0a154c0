/*
 * Pins down the numbers that NativeTraceEngine::makeConfig puts into a PLXConfig for given
 * settings, trace quality and prescaled flag. A configuration is flattened into an ordered list of
 * name and number pairs, so that whole records can be compared position by position and single
 * entries looked up by name. Two tests compare complete records, one for the default settings and
 * one for the Balanced preset. A table then edits the defaults row by row and checks one resulting
 * field each time, and the last test changes a group of settings that must leave the whole record
 * as it was. No image is traced here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"
#include "trace/engines/NativeTraceEngine.h"

namespace {

using Settings = ConversionSettings;
using Field = std::pair<std::string, double>;

// Every field of the record, in the record's order, as a double.
std::vector<Field> fields(const PLXConfig& c) {
    // The order counts: expectFields compares by position, so an entry moved here must also move
    // in both expected lists below. A double holds any 32-bit integer exactly, so the limits of
    // std::int32_t and std::uint32_t in the table further down compare without rounding.
    return {
        {"version", c.version},
        {"clustering", c.clustering},
        {"hierarchical", c.hierarchical},
        {"mode", c.mode},
        {"filter_speckle", c.filter_speckle},
        {"color_precision", c.color_precision},
        {"layer_difference", c.layer_difference},
        {"corner_threshold", c.corner_threshold},
        {"length_threshold", c.length_threshold},
        {"max_iterations", c.max_iterations},
        {"splice_threshold", c.splice_threshold},
        {"simplify", c.simplify},
        {"path_precision", c.path_precision},
        {"max_colors", c.max_colors},
        {"optimize", c.optimize},
        {"binary_threshold", c.binary_threshold},
        {"binary_adaptive", c.binary_adaptive},
        {"adaptive_window", c.adaptive_window},
        {"adaptive_t", c.adaptive_t},
        {"watershed_detail", c.watershed_detail},
        {"fit_gradients", c.fit_gradients},
        {"gradient_stops", c.gradient_stops},
        {"merge_regions", c.merge_regions},
        {"clean_bands", c.clean_bands},
        {"group_by_fill", c.group_by_fill},
        {"shape_primitives", c.shape_primitives},
        {"output_style", c.output_style},
        {"upscale", c.upscale},
        {"denoise", c.denoise},
        {"input_premultiplied", c.input_premultiplied},
        {"prescaled", c.prescaled},
    };
}

// Searches a freshly built list from the front, so the name must be spelled exactly as in
// fields().
double field(const PLXConfig& config, const std::string& name) {
    for (const Field& f : fields(config))
        if (f.first == name) return f.second;
    ADD_FAILURE() << "no field " << name;
    // NaN compares unequal to any number, so the caller's own EXPECT_EQ fails as well and prints
    // the label of its row.
    return std::nan("");
}

// Checks names along with values, so an entry that was added, dropped or moved shows up as such
// and does not pass off its neighbour's value as its own.
void expectFields(const PLXConfig& config, const std::vector<Field>& expected) {
    const std::vector<Field> actual = fields(config);
    // A difference in size leaves this helper at once, which keeps the loop from reading past the
    // end of the shorter list. Only the helper is left; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        // Plain equality of doubles is enough, since expected values such as 4.0, 15.0 and 1.0
        // have exact binary forms. The name is streamed because the two numbers alone would not
        // tell which field differs.
        EXPECT_EQ(actual[i].second, expected[i].second) << actual[i].first;
    }
}

}  // namespace

// The complete record for untouched settings at full quality. The table in EdgeCases starts each
// row from the same settings, so these are the values its rows move away from.
TEST(NativeEngineConfig, DefaultSettingsFieldByField) {
    const PLXConfig config = NativeTraceEngine::makeConfig(Settings::defaults(), TraceQuality::full(), false);
    // The layer_difference of 32 comes from the setting gradientStep and not from the one called
    // layerDifference: in the table below, gradientStep 77 gives 77, while layerDifference 99
    // still gives 32.
    expectFields(config, {
                             {"version", 3},
                             {"clustering", 0},
                             {"hierarchical", 0},
                             {"mode", 2},
                             {"filter_speckle", 5},
                             {"color_precision", 8},
                             {"layer_difference", 32},
                             {"corner_threshold", 60},
                             {"length_threshold", 4.0},
                             {"max_iterations", 10},
                             {"splice_threshold", 45},
                             {"simplify", 1.0},
                             {"path_precision", 3},
                             {"max_colors", 0},
                             {"optimize", 1},
                             {"binary_threshold", 128},
                             {"binary_adaptive", 0},
                             {"adaptive_window", 0},
                             {"adaptive_t", 15.0},
                             {"watershed_detail", 128},
                             {"fit_gradients", 1},
                             {"gradient_stops", 8},
                             {"merge_regions", 1},
                             {"clean_bands", 0},
                             {"group_by_fill", 1},
                             {"shape_primitives", 0},
                             {"output_style", 0},
                             {"upscale", 1.0},
                             {"denoise", 0},
                             {"input_premultiplied", 0},
                             {"prescaled", 0},
                         });
}

// Compared with the default record, seven entries differ: clustering 0 to 2, hierarchical 0 to 1,
// filter_speckle 5 to 3, layer_difference 32 to 8, optimize 1 to 2, watershed_detail 128 to 240
// and clean_bands 0 to 1. A change to the preset has to be repeated here.
TEST(NativeEngineConfig, BalancedPresetFieldByField) {
    const auto balanced = PresetManager::settings(QStringLiteral("Balanced"));
    // The lookup may come back empty, so this has to stand before the dereference below; a missing
    // preset then ends the test with a plain failure.
    ASSERT_TRUE(balanced);
    const PLXConfig config = NativeTraceEngine::makeConfig(*balanced, TraceQuality::full(), false);
    expectFields(config, {
                             {"version", 3},
                             {"clustering", 2},
                             {"hierarchical", 1},
                             {"mode", 2},
                             {"filter_speckle", 3},
                             {"color_precision", 8},
                             {"layer_difference", 8},
                             {"corner_threshold", 60},
                             {"length_threshold", 4.0},
                             {"max_iterations", 10},
                             {"splice_threshold", 45},
                             {"simplify", 1.0},
                             {"path_precision", 3},
                             {"max_colors", 0},
                             {"optimize", 2},
                             {"binary_threshold", 128},
                             {"binary_adaptive", 0},
                             {"adaptive_window", 0},
                             {"adaptive_t", 15.0},
                             {"watershed_detail", 240},
                             {"fit_gradients", 1},
                             {"gradient_stops", 8},
                             {"merge_regions", 1},
                             {"clean_bands", 1},
                             {"group_by_fill", 1},
                             {"shape_primitives", 0},
                             {"output_style", 0},
                             {"upscale", 1.0},
                             {"denoise", 0},
                             {"input_premultiplied", 0},
                             {"prescaled", 0},
                         });
}

// Covers the limits, precedence rules and conversions that the two complete records cannot show,
// with one checked field per row.
TEST(NativeEngineConfig, EdgeCases) {
    // One row: change edits a fresh copy of the defaults, quality and prescaled go to makeConfig
    // as they are, and field names the single entry that must equal expected. The text in what
    // only labels a failure.
    struct Case {
        const char* what;
        // Each lambda has a type of its own; std::function gives them a common one, so they fit
        // into a single vector.
        std::function<void(Settings&)> change;
        TraceQuality quality;
        bool prescaled;
        std::string field;
        double expected;
    };
    const TraceQuality full = TraceQuality::full();
    const TraceQuality proxy = TraceQuality::proxy(1024);
    // Being constexpr, it can be read inside the table's lambdas although they capture nothing.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows with 2 to the power of 40 tell clamping from truncation: the low 32 bits of that
    // number are all zero, so a bare cast would give 0 where the largest value of the field is
    // expected. The prescaled rows show that the flag alone is not enough: it arrives as 1 with an
    // upscale of 2.0, but as 0 with 1.0 or at proxy quality. An upscale of 0.5 or NaN becomes 1.0.
    const std::vector<Case> cases = {
        // Fixed whatever the settings.
        {"version", [](Settings& s) { s.colorPrecision = 99; }, full, true, "version", 3},
        {"iterations", [](Settings& s) { s.maxColors = 7; }, proxy, false, "max_iterations", 10},
        {"merge", [](Settings& s) { s.cleanBands = true; }, full, false, "merge_regions", 1},
        {"premultiplied", [](Settings&) {}, full, true, "input_premultiplied", 0},
        // Speckle and gradient stops.
        {"speckle -3", [](Settings& s) { s.filterSpeckle = -3; }, full, false, "filter_speckle", 0},
        {"stops 0", [](Settings& s) { s.gradientStops = 0; }, full, false, "gradient_stops", 2},
        {"stops 1", [](Settings& s) { s.gradientStops = 1; }, full, false, "gradient_stops", 2},
        {"stops 8", [](Settings& s) { s.gradientStops = 8; }, full, false, "gradient_stops", 8},
        {"stops without gradients",
         [](Settings& s) {
             // The lower bound of two stops does not depend on gradient fitting: 1 becomes 2 even
             // when it is switched off.
             s.fitGradients = false;
             s.gradientStops = 1;
         },
         full, false, "gradient_stops", 2},
        // Colour limit.
        {"maxColors wins",
         [](Settings& s) {
             // A positive maxColors takes precedence over the quantized count, so 5 arrives and 12
             // is ignored.
             s.maxColors = 5;
             s.quantizeColors = true;
             s.quantizedColorCount = 12;
         },
         full, false, "max_colors", 5},
        {"quantized at least 2",
         [](Settings& s) {
             // With maxColors at 0 and quantizing on, the quantized count is used, but raised to
             // at least 2.
             s.maxColors = 0;
             s.quantizeColors = true;
             s.quantizedColorCount = 1;
         },
         full, false, "max_colors", 2},
        {"quantized count",
         [](Settings& s) {
             // Above that lower bound the quantized count passes through unchanged.
             s.maxColors = 0;
             s.quantizeColors = true;
             s.quantizedColorCount = 48;
         },
         full, false, "max_colors", 48},
        {"no limit",
         [](Settings& s) {
             // A negative maxColors counts as no limit, which the configuration expresses as 0; it
             // must not wrap round to a huge unsigned number.
             s.maxColors = -1;
             s.quantizeColors = false;
         },
         full, false, "max_colors", 0},
        // Clamped values.
        {"optimize 7", [](Settings& s) { s.optimizeLevel = 7; }, full, false, "optimize", 2},
        {"optimize -1", [](Settings& s) { s.optimizeLevel = -1; }, full, false, "optimize", 0},
        {"watershed 600", [](Settings& s) { s.watershedDetail = 600; }, full, false, "watershed_detail", 512},
        {"watershed -5", [](Settings& s) { s.watershedDetail = -5; }, full, false, "watershed_detail", 0},
        {"denoise 5", [](Settings& s) { s.denoise = 5; }, full, false, "denoise", 2},
        {"denoise -2", [](Settings& s) { s.denoise = -2; }, full, false, "denoise", 0},
        {"denoise 1", [](Settings& s) { s.denoise = 1; }, full, false, "denoise", 1},
        // Threshold and inversion.
        {"threshold 300", [](Settings& s) { s.binaryThreshold = 300; }, full, false, "binary_threshold", 255},
        {"threshold 300 inverted",
         [](Settings& s) {
             // The threshold is limited to 255 and its inverse is 255 - 255 = 0. The raw
             // difference, 255 - 300 = -45, must not come out.
             s.binaryThreshold = 300;
             s.clustering = Settings::Clustering::blackAndWhite;
             s.invert = true;
         },
         full, false, "binary_threshold", 0},
        {"inverted colour clusters",
         [](Settings& s) {
             // Inverting touches the threshold in black and white clustering only, so here 100
             // stays 100.
             s.binaryThreshold = 100;
             s.invert = true;
             s.clustering = Settings::Clustering::colorCluster;
         },
         full, false, "binary_threshold", 100},
        {"inverted watershed",
         [](Settings& s) {
             // Watershed clustering leaves the threshold alone as well, even with invert set.
             s.binaryThreshold = 100;
             s.invert = true;
             s.clustering = Settings::Clustering::watershed;
         },
         full, false, "binary_threshold", 100},
        {"inverted black and white",
         [](Settings& s) {
             // The one clustering in which invert mirrors the threshold within 0 to 255: 255 - 100
             // = 155.
             s.binaryThreshold = 100;
             s.invert = true;
             s.clustering = Settings::Clustering::blackAndWhite;
         },
         full, false, "binary_threshold", 155},
        {"adaptive", [](Settings& s) { s.binaryAdaptive = true; }, full, false, "binary_adaptive", 1},
        // Enumerations.
        {"pixel", [](Settings& s) { s.curveFittingMode = Settings::CurveFittingMode::pixel; }, full, false,
         "mode", 0},
        {"polygon", [](Settings& s) { s.curveFittingMode = Settings::CurveFittingMode::polygon; }, full,
         false, "mode", 1},
        {"cutout", [](Settings& s) { s.hierarchicalMode = Settings::HierarchicalMode::cutout; }, full, false,
         "hierarchical", 1},
        {"black and white", [](Settings& s) { s.clustering = Settings::Clustering::blackAndWhite; }, full,
         false, "clustering", 1},
        {"strokes", [](Settings& s) { s.outputStyle = Settings::OutputStyle::strokeEdges; }, full, false,
         "output_style", 1},
        // Fields passed on as they are, and what never reaches the engine.
        {"gradient step", [](Settings& s) { s.gradientStep = 77; }, full, false, "layer_difference", 77},
        {"layerDifference unread", [](Settings& s) { s.layerDifference = 99; }, full, false,
         "layer_difference", 32},
        {"precision unclamped", [](Settings& s) { s.colorPrecision = 12; }, full, false, "color_precision",
         12},
        {"path precision -1", [](Settings& s) { s.pathPrecision = -1; }, full, false, "path_precision", -1},
        {"simplify", [](Settings& s) { s.simplifyTolerance = 2.5; }, full, false, "simplify", 2.5},
        {"segment", [](Settings& s) { s.segmentLength = 7.25; }, full, false, "length_threshold", 7.25},
        // Integers beyond their field are clamped into it.
        {"huge precision", [](Settings& s) { s.colorPrecision = qint64(1) << 40; }, full, false,
         "color_precision", std::numeric_limits<std::int32_t>::max()},
        {"tiny corner", [](Settings& s) { s.cornerThreshold = -(qint64(1) << 40); }, full, false,
         "corner_threshold", std::numeric_limits<std::int32_t>::min()},
        {"huge speckle", [](Settings& s) { s.filterSpeckle = qint64(1) << 40; }, full, false,
         "filter_speckle", std::numeric_limits<std::uint32_t>::max()},
        {"huge colours", [](Settings& s) { s.maxColors = qint64(1) << 40; }, full, false, "max_colors",
         std::numeric_limits<std::uint32_t>::max()},
        {"huge stops", [](Settings& s) { s.gradientStops = qint64(1) << 40; }, full, false, "gradient_stops",
         std::numeric_limits<std::uint32_t>::max()},
        // Upscale and prescaled at full quality.
        {"upscale 0.5", [](Settings& s) { s.upscale = 0.5; }, full, false, "upscale", 1.0},
        {"upscale 3", [](Settings& s) { s.upscale = 3.0; }, full, false, "upscale", 3.0},
        {"upscale NaN", [](Settings& s) { s.upscale = nan; }, full, false, "upscale", 1.0},
        {"prescaled 2x", [](Settings& s) { s.upscale = 2.0; }, full, true, "prescaled", 1},
        {"prescaled 1x", [](Settings& s) { s.upscale = 1.0; }, full, true, "prescaled", 0},
        {"not prescaled", [](Settings& s) { s.upscale = 2.0; }, full, false, "prescaled", 0},
        // Proxy quality ignores both.
        {"proxy upscale", [](Settings& s) { s.upscale = 3.0; }, proxy, true, "upscale", 1.0},
        {"proxy prescaled", [](Settings& s) { s.upscale = 3.0; }, proxy, true, "prescaled", 0},
        {"proxy NaN", [](Settings& s) { s.upscale = nan; }, TraceQuality::proxy(0), true, "upscale", 1.0},
    };
    // Settings are rebuilt for each row, so no change carries over into the next one and the order
    // of the rows does not matter. A failing row does not stop the rest.
    for (const Case& c : cases) {
        Settings settings = Settings::defaults();
        c.change(settings);
        const PLXConfig config = NativeTraceEngine::makeConfig(settings, c.quality, c.prescaled);
        EXPECT_EQ(field(config, c.field), c.expected) << c.what;
    }
}

// Changes many settings at once and expects the same record as for the defaults. If it fails, the
// two printed lists show which entry moved.
TEST(NativeEngineConfig, PreparationOnlySettingsDoNotReachTheEngine) {
    Settings changed = Settings::defaults();
    changed.colorMode = Settings::ColorMode::blackAndWhite;
    // This filter mode is separate from the numeric setting denoise, which does reach the
    // configuration, as the denoise rows above show.
    changed.filterMode = Settings::FilterMode::denoise;
    changed.shapewellPreset = Settings::ShapewellPreset::poster;
    changed.layerDifference = 3;
    // Negating the default makes sure that the value really changes; a fixed value could equal the
    // default and would then test nothing.
    changed.includeMetadata = !changed.includeMetadata;
    changed.optimizeOutput = !changed.optimizeOutput;
    changed.optimizeSVG = !changed.optimizeSVG;
    changed.advancedMode = !changed.advancedMode;
    changed.subjectOnly = true;
    changed.removeBackground = true;
    changed.backgroundTolerance = 5;
    changed.removeEnclosed = !changed.removeEnclosed;
    // Enhancing decides whether the engine restores an image before tracing it, not how the trace
    // is configured; native_engine_test.cpp covers that side.
    changed.enhance = true;
    changed.invert = true;  // colour clusters: no threshold to invert
    const PLXConfig a = NativeTraceEngine::makeConfig(Settings::defaults(), TraceQuality::full(), false);
    const PLXConfig b = NativeTraceEngine::makeConfig(changed, TraceQuality::full(), false);
    // Compares every name and value in one go, so any of these settings that starts to influence
    // the record is noticed here.
    EXPECT_EQ(fields(a), fields(b));
}
