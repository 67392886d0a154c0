/*
 * Pins the exact command lines built for two external tools, option by option and in order, along
 * with the number text used in them. Tracer arguments come from ConversionSettings and optimizer
 * arguments from SVGOptimizationSettings. Both are checked by parameterised tests whose cases pair
 * a function that builds the settings with the full expected list. Many expected lists are copies
 * of a base list with entries replaced by index, so an option inserted into a base list shifts
 * those indexes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "settings/ToolNumberText.h"
#include "support/DefaultTracerArguments.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;
using Preset = SVGOptimizationSettings::Preset;

namespace {

QStringList list(const std::vector<const char*>& items) {
    QStringList result;
    for (const char* item : items) result << QString::fromLatin1(item);
    return result;
}

CS preset(const char* name) {
    return PresetManager::settings(QString::fromLatin1(name)).value();
}

}  // namespace

TEST(ToolNumberText, DoublesUseTheShortestRoundTripText) {
    // Finite values use the fewest digits that read back as the same double, and whole ones keep
    // ".0". Exponents begin below 0.0001 and at 1e16: 0.0001 stays plain but 0.00001 becomes
    // 1e-05, and 9999999999999998.0 stays plain but 1e16 becomes 1e+16. An exponent has a sign and
    // at least two digits, and negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {4.0, "4.0"},
        {0.5, "0.5"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.01, "0.01"},
        {0.005, "0.005"},
        {0.001, "0.001"},
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-3.25, "-3.25"},
        {1234.5, "1234.5"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e100, "1e+100"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(toolDoubleText(value), QString::fromLatin1(text)) << text;
    // Integers get no decimal point: 0 is "0" here, while the double 0.0 above is "0.0".
    EXPECT_EQ(toolIntegerText(-3), u"-3"_s);
    EXPECT_EQ(toolIntegerText(0), u"0"_s);
}

// --- Tracer tool -------------------------------------------------------------

struct TracerCase {
    const char* name;
    // Called in the test body, so the settings are built when the case runs and not when the table
    // is set up.
    std::function<CS()> settings;
    QStringList expected;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const TracerCase& c, std::ostream* os) {
    *os << c.name;
}

class TracerToolArguments : public ::testing::TestWithParam<TracerCase> {};

TEST_P(TracerToolArguments, ListsTheOptionsInOrder) {
    // Whole lists are compared, so an extra, missing or moved option fails as surely as a wrong
    // value.
    EXPECT_EQ(GetParam().settings().tracerToolArguments(), GetParam().expected);
}

// Option names and values alternate, which puts the values at odd indexes. The cases below replace
// index 5 (colour precision), 9 (corner threshold), 11 (segment length) and 17 (mode).
const QStringList defaultArguments = list(defaultTracerArguments);

// Takes the count first and the precision second, while quantizedArguments() takes them the other
// way round. Both parameters here have the same type, so a swap would compile.
CS quantized(qint64 count, qint64 precision) {
    CS s = CS::defaults();
    s.quantizeColors = true;
    s.quantizedColorCount = count;
    s.colorPrecision = precision;
    return s;
}

// The default list with the colour precision replaced and the quantization tail added.
QStringList quantizedArguments(const char* precision, const char* count) {
    QStringList expected = defaultArguments;
    expected[5] = QString::fromLatin1(precision);
    // The quantization options come after the complete default list, so the indexes into that list
    // stay valid.
    return expected + list({"--enable_color_quantization", "true", "--color_quantization_colors", count});
}

// With quantization on, the precision has a floor that depends on the colour count: 8 for 64 and
// 256 colours, 7 for 96, 128 and 191. Lower values are raised to it, even -4, and higher ones
// pass, so 9 stays 9. The Cutout case also shows that a "bw" colour mode goes without the
// --hierarchical option.
INSTANTIATE_TEST_SUITE_P(
    Cases, TracerToolArguments,
    ::testing::Values(
        TracerCase{"defaults", [] { return CS::defaults(); }, defaultArguments},
        TracerCase{"cutoutPreset", [] { return preset("Cutout"); },
                   list({"--colormode", "bw", "--color_precision", "8", "--gradient_step", "32",
                         "--corner_threshold", "60", "--segment_length", "4.0", "--splice_threshold", "45",
                         "--path_precision", "3", "--mode", "spline", "--filter_speckle", "8"})},
        TracerCase{"watershedIsColorWithLayout",
                   [] {
                       // Balanced clusters by watershed, for which the tool is still given "color"
                       // and, unlike with "bw", the --hierarchical option.
                       CS s = preset("Balanced");
                       s.fitGradients = false;
                       return s;
                   },
                   // clang-format off
                   list({"--colormode", "color", "--hierarchical", "cutout", "--color_precision", "8",
                         "--gradient_step", "8", "--corner_threshold", "60", "--segment_length", "4.0",
                         "--splice_threshold", "45", "--path_precision", "3", "--mode", "spline",
                         "--filter_speckle", "3"})},
        // clang-format on
        TracerCase{"colorModeIsNotConsulted",
                   [] {
                       // The mode sent to the tool does not come from this field, so the list
                       // stays the default one. Cutout shows the same from the other side: its
                       // colorMode is "color", yet the tool gets "bw".
                       CS s = CS::defaults();
                       s.colorMode = CS::ColorMode::blackAndWhite;
                       return s;
                   },
                   defaultArguments},
        TracerCase{"quantized128RaisesPrecisionTo7", [] { return quantized(128, 6); },
                   quantizedArguments("7", "128")},
        TracerCase{"quantized64RaisesPrecisionTo8", [] { return quantized(64, 6); },
                   quantizedArguments("8", "64")},
        TracerCase{"quantized256RaisesPrecisionTo8", [] { return quantized(256, 6); },
                   quantizedArguments("8", "256")},
        TracerCase{"quantized191Floor7", [] { return quantized(191, -4); }, quantizedArguments("7", "191")},
        TracerCase{"quantized96Floor7", [] { return quantized(96, 7); }, quantizedArguments("7", "96")},
        TracerCase{"highPrecisionStays", [] { return quantized(128, 9); }, quantizedArguments("9", "128")},
        TracerCase{"noQuantizationNoFloor",
                   [] {
                       // With quantization on, 128 colours would raise 3 to 7. With it off, 3 goes
                       // through unchanged and the two quantization options are left out.
                       CS s = quantized(128, 3);
                       s.quantizeColors = false;
                       return s;
                   },
                   [] {
                       QStringList expected = defaultArguments;
                       expected[5] = u"3"_s;
                       return expected;
                   }()},
        TracerCase{"pixelModeAndFractionalSegment",
                   [] {
                       CS s = CS::defaults();
                       s.curveFittingMode = CS::CurveFittingMode::pixel;
                       s.segmentLength = 2.5;
                       // A negative threshold reaches the tool as it is, without being clamped to
                       // a range.
                       s.cornerThreshold = -1;
                       return s;
                   },
                   [] {
                       QStringList expected = defaultArguments;
                       expected[9] = u"-1"_s;
                       expected[11] = u"2.5"_s;
                       expected[17] = u"pixel"_s;
                       return expected;
                   }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TracerToolArgumentsRecord, TheRecordItselfIsNotChanged) {
    // Precision 6 with 128 colours is a case where the floor applies and 7 is sent, so writing the
    // raised value back into the record would show up here.
    const CS s = quantized(128, 6);
    (void)s.tracerToolArguments();
    EXPECT_EQ(s.colorPrecision, 6);
    // No tracer preset is resolved for the tool.
    CS withPreset = CS::defaults();
    withPreset.shapewellPreset = CS::ShapewellPreset::photo;
    EXPECT_EQ(withPreset.tracerToolArguments(), defaultArguments);
}

// --- Optimizer tool ----------------------------------------------------------

const QStringList conservativeArguments =
    list({"--precision", "5", "--numeric-precision", "5", "--polyline-detection-threshold", "0.1",
          "--path-smoothing-tolerance", "0.01", "--coordinate-precision", "5", "--transform-precision", "5"});

// Shared by the balanced and aggressive lists, between --precision and --numeric-precision; the
// conservative list has none of them. They enter the expected totals: 3 + 14 + 11 = 28 for
// balanced and 3 + 14 + 13 = 30 for aggressive.
const QStringList fourteenFlags =
    list({"--merge-paths", "--remove-hidden", "--minify-colors", "--remove-empty-attrs",
          "--remove-empty-containers", "--collapse-groups", "--remove-comments", "--trim-ids",
          "--remove-title", "--remove-desc", "--remove-unused-defs", "--trim-xml-space",
          "--remove-default-attrs", "--remove-xmlns-xlink"});

// Built from fourteenFlags during static initialisation, which follows the order of definition
// within a file, so that list has to stay above this one.
const QStringList balancedArguments =
    list({"--remove-metadata", "--precision", "2"}) + fourteenFlags +
    list({"--numeric-precision", "2", "--polyline-detection-threshold", "0.1", "--path-smoothing-tolerance",
          "0.01", "--coordinate-precision", "2", "--transform-precision", "2", "--context-aware-precision"});

// Differs from balanced in precision 0, in tolerances half as large, and in two more flags:
// --enable-advanced-path-rewriting straight after the numeric precision and --remove-leading-zeros
// at the very end.
const QStringList aggressiveArguments =
    list({"--remove-metadata", "--precision", "0"}) + fourteenFlags +
    list({"--numeric-precision", "0", "--enable-advanced-path-rewriting", "--polyline-detection-threshold",
          "0.05", "--path-smoothing-tolerance", "0.005", "--coordinate-precision", "0",
          "--transform-precision", "0", "--context-aware-precision", "--remove-leading-zeros"});

struct OptimizerCase {
    const char* name;
    std::function<SVGOptimizationSettings()> settings;
    QStringList expected;
    // Length of the list, with option names and values counted separately. It is written by hand,
    // so an edit that changes the size of a shared list has to be confirmed here as well.
    qsizetype count;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const OptimizerCase& c, std::ostream* os) {
    *os << c.name;
}

class OptimizerArguments : public ::testing::TestWithParam<OptimizerCase> {};

TEST_P(OptimizerArguments, ListsTheOptionsInOrder) {
    const QStringList arguments = GetParam().settings().optimizerArguments();
    EXPECT_EQ(arguments.size(), GetParam().count);
    EXPECT_EQ(arguments, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptimizerArguments,
    ::testing::Values(OptimizerCase{"conservative",
                                    [] { return SVGOptimizationSettings(Preset::conservative); },
                                    conservativeArguments, 12},
                      OptimizerCase{"balanced", [] { return SVGOptimizationSettings(Preset::balanced); },
                                    balancedArguments, 28},
                      OptimizerCase{"aggressive", [] { return SVGOptimizationSettings(Preset::aggressive); },
                                    aggressiveArguments, 30},
                      OptimizerCase{"responsiveChangesNothing",
                                    [] {
                                        SVGOptimizationSettings s(Preset::balanced);
                                        // This field adds no option of its own, so the result is
                                        // the plain balanced list.
                                        s.responsive = true;
                                        return s;
                                    },
                                    balancedArguments, 28},
                      OptimizerCase{"presetFieldChangesNothing",
                                    [] {
                                        SVGOptimizationSettings s(Preset::conservative);
                                        // The constructor fills in the individual fields from the
                                        // preset, and the arguments are built from those.
                                        // Assigning preset afterwards does not load the other
                                        // preset's values, so the conservative list remains.
                                        s.preset = Preset::aggressive;
                                        return s;
                                    },
                                    conservativeArguments, 12},
                      OptimizerCase{"leadingZerosFlagComesLast",
                                    [] {
                                        SVGOptimizationSettings s(Preset::conservative);
                                        // The flag goes after all other options, as in the
                                        // aggressive list, and takes the count from 12 to 13.
                                        s.removeLeadingZeros = true;
                                        return s;
                                    },
                                    conservativeArguments + list({"--remove-leading-zeros"}), 13},
                      OptimizerCase{"valuesAreNotClamped",
                                    [] {
                                        SVGOptimizationSettings s(Preset::conservative);
                                        // This field feeds --precision alone: the numeric,
                                        // coordinate and transform precisions stay at 5.
                                        s.precision = -3;
                                        s.pathSmoothingTolerance = 0.00001;
                                        s.polylineDetectionThreshold = 1.0;
                                        return s;
                                    },
                                    [] {
                                        // Indexes 1, 5 and 7 hold the values after --precision,
                                        // --polyline-detection-threshold and
                                        // --path-smoothing-tolerance. The doubles follow the
                                        // number text rules tested above, so 0.00001 appears as
                                        // 1e-05.
                                        QStringList expected = conservativeArguments;
                                        expected[1] = u"-3"_s;
                                        expected[5] = u"1.0"_s;
                                        expected[7] = u"1e-05"_s;
                                        return expected;
                                    }(),
                                    12}),
    [](const auto& info) { return std::string(info.param.name); });
