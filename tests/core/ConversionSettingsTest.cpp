/*
 * Checks how conversion settings are stored as JSON, read back and brought up to date from older
 * records. Most JSON cases run literal text through parse and decode, so they take the same
 * CS::fromJson path as a stored record: type checks, defaults for absent keys, then preset
 * resolution when the record has no clustering key. The remaining tests start from CS::defaults(),
 * change a few fields and call the helpers directly. Expected values in both groups lean on those
 * defaults, so changing a default means updating several tests here.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <ostream>

#include "settings/ConversionSettings.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;

namespace {

// A syntax error in a test's own JSON would give an empty object, which decodes to plain defaults.
// The expectation reports it here, so a typo is not mistaken for a decoding result.
QJsonObject parse(const char* json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

std::optional<CS> decode(const char* json) {
    return CS::fromJson(parse(json));
}

}  // namespace

// The other tests build on these values: the resolve cases, for instance, expect colorPrecision 8
// and gradientStep 32 wherever no preset overrides them.
TEST(ConversionSettings, DefaultSettingsHoldTheDocumentedValues) {
    const CS& d = CS::defaults();
    EXPECT_EQ(d.colorMode, CS::ColorMode::color);
    EXPECT_EQ(d.hierarchicalMode, CS::HierarchicalMode::stacked);
    EXPECT_EQ(d.curveFittingMode, CS::CurveFittingMode::spline);
    EXPECT_EQ(d.colorPrecision, 8);
    EXPECT_EQ(d.gradientStep, 32);
    EXPECT_EQ(d.segmentLength, 4.0);
    EXPECT_EQ(d.filterSpeckle, 5);
    EXPECT_EQ(d.quantizedColorCount, 192);
    EXPECT_EQ(d.simplifyTolerance, 1.0);
    EXPECT_FALSE(d.cleanBands);
    EXPECT_EQ(d.upscale, 0.0);
    EXPECT_EQ(d.backgroundTolerance, 32);
    EXPECT_EQ(d.clustering, CS::Clustering::colorCluster);
    EXPECT_EQ(d.watershedDetail, 128);
    EXPECT_EQ(d.optimizeLevel, 1);
}

// Stored values are what saved records contain, so changing one makes existing records unreadable,
// while display names and summaries are only shown as text.
TEST(ConversionSettings, EnumerationsHaveTheirStoredValuesAndTexts) {
    EXPECT_EQ(storedValue(CS::ColorMode::blackAndWhite), u"bw"_s);
    EXPECT_EQ(displayName(CS::ColorMode::blackAndWhite), u"Black & White"_s);
    EXPECT_EQ(displayName(CS::HierarchicalMode::stacked), u"Stacked (Layered)"_s);
    EXPECT_EQ(displayName(CS::HierarchicalMode::cutout), u"Cutout (Flat)"_s);
    EXPECT_EQ(summary(CS::CurveFittingMode::polygon), u"Angular paths, smaller files"_s);
    EXPECT_EQ(displayName(CS::CurveFittingMode::pixel), u"Pixel (Detailed)"_s);
    EXPECT_EQ(summary(CS::ShapewellPreset::none), u"Use custom settings"_s);
    EXPECT_EQ(summary(CS::ShapewellPreset::poster), u"Optimized for poster-style graphics"_s);
    EXPECT_EQ(storedValue(CS::Clustering::colorCluster), u"color"_s);
    EXPECT_EQ(storedValue(CS::Clustering::blackAndWhite), u"bw"_s);
    EXPECT_EQ(storedValue(CS::OutputStyle::strokeEdges), u"strokeEdges"_s);
    EXPECT_EQ(displayName(CS::OutputStyle::strokeEdges), u"Outlines"_s);

    EXPECT_EQ(allCases<CS::ShapewellPreset>(),
              (QList<CS::ShapewellPreset>{CS::ShapewellPreset::none, CS::ShapewellPreset::bw,
                                          CS::ShapewellPreset::poster, CS::ShapewellPreset::photo}));
    EXPECT_EQ(enumFromStoredValue<CS::Clustering>(u"watershed"), CS::Clustering::watershed);
    // Lookup goes by the stored text, which for colorCluster is "color", and not by the
    // enumerator's name. It is also case-sensitive, so "BW" finds nothing although "bw" is valid.
    EXPECT_EQ(enumFromStoredValue<CS::Clustering>(u"colorCluster"), std::nullopt);
    EXPECT_EQ(enumFromStoredValue<CS::ColorMode>(u"BW"), std::nullopt);
}

TEST(ConversionSettingsJson, EncodingWritesAll40KeysAndRoundTrips) {
    CS settings = CS::defaults();
    // Values that differ from the defaults matter here: a key lost in encoding would come back as
    // its default and break the final comparison. The written clustering key also keeps the
    // decoder from resolving a preset over these fields.
    settings.clustering = CS::Clustering::watershed;
    settings.segmentLength = 2.5;
    settings.quantizedColorCount = 64;
    settings.outputStyle = CS::OutputStyle::strokeEdges;
    settings.denoise = -1;

    const std::optional<QJsonObject> json = settings.toJson();
    ASSERT_TRUE(json);
    // A field still at its default would survive the round trip even without its key, so the count
    // is what catches a missing one. Adding a stored field means raising this number.
    EXPECT_EQ(json->size(), 40);
    EXPECT_EQ(json->value(u"clustering"_s).toString(), u"watershed"_s);
    EXPECT_EQ(json->value(u"outputStyle"_s).toString(), u"strokeEdges"_s);

    // Through text, as it is stored.
    const QByteArray text = QJsonDocument(*json).toJson(QJsonDocument::Compact);
    const std::optional<CS> back = CS::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);
}

// JSON has no NaN, and Qt would write it as null. Since a null key decodes to its default, the
// upscale would silently turn into 0.0, so encoding returns no object at all.
TEST(ConversionSettingsJson, NonFiniteDoublesCannotBeEncoded) {
    CS settings = CS::defaults();
    settings.upscale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(settings.toJson());
}

TEST(ConversionSettingsJson, MissingOrNullKeysTakeTheirDefaults) {
    EXPECT_EQ(decode("{}"), CS::defaults());
    // Null counts as absent for a number and for an enumeration alike, and is not a type error.
    const std::optional<CS> withNull = decode(R"({"gradientStep": null, "clustering": null})");
    ASSERT_TRUE(withNull);
    EXPECT_EQ(*withNull, CS::defaults());
}

// The name becomes part of the generated test's name, so it must be unique in its suite and made
// of letters and digits.
struct BadJsonCase {
    const char* name;
    const char* json;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const BadJsonCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionSettingsBadJson : public ::testing::TestWithParam<BadJsonCase> {};

// One bad value rejects the record as a whole; the field does not fall back to its default as a
// missing key would. The caller also gets a non-empty error text.
TEST_P(ConversionSettingsBadJson, FailsTheWholeRecord) {
    QString error;
    EXPECT_FALSE(CS::fromJson(parse(GetParam().json), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Nothing is converted or rounded: 4.5 is not cut to 4, the number 1 is not true, and "4.0" in
// quotes is not a number. 1e30 is whole but far beyond the 64-bit range, which ends near 9.2e18.
// In badAfterGood the valid colorMode does not save the record from the boolean in optimizeLevel.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionSettingsBadJson,
    ::testing::Values(BadJsonCase{"textForInt", R"({"gradientStep": "4.5"})"},
                      BadJsonCase{"fractionForInt", R"({"gradientStep": 4.5})"},
                      BadJsonCase{"hugeForInt", R"({"filterSpeckle": 1e30})"},
                      BadJsonCase{"textForDouble", R"({"segmentLength": "4.0"})"},
                      BadJsonCase{"numberForBool", R"({"fitGradients": 1})"},
                      BadJsonCase{"unknownColorMode", R"({"colorMode": "grey"})"},
                      BadJsonCase{"caseOfEnumeration", R"({"curveFittingMode": "Spline"})"},
                      BadJsonCase{"caseNameForClustering", R"({"clustering": "colorCluster"})"},
                      BadJsonCase{"numberForEnumeration", R"({"outputStyle": 1})"},
                      BadJsonCase{"badAfterGood", R"({"colorMode": "bw", "optimizeLevel": true})"}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON has a single number type, so the decoder judges by value and not by spelling: 12.0 fits an
// integer field because it has no fraction, and 3 fits a double field.
TEST(ConversionSettingsJson, WholeNumbersAreAcceptedForIntAndDoubleFields) {
    const std::optional<CS> decoded =
        decode(R"({"gradientStep": 12.0, "segmentLength": 3, "clustering": "color"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->gradientStep, 12);
    EXPECT_EQ(decoded->segmentLength, 3.0);
}

// Records from before the clustering option resolve their tracer preset;
// records with a clustering key stand as decoded.
struct ResolveCase {
    // The cases fill these fields by position. Three neighbours share the type qint64, so swapped
    // numbers would still compile; keep the order precision, step, corner.
    const char* name;
    const char* json;
    CS::Clustering clustering;
    qint64 colorPrecision;
    qint64 gradientStep;
    qint64 cornerThreshold;
    CS::HierarchicalMode hierarchicalMode;
    qint64 denoise;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

class ConversionSettingsResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ConversionSettingsResolve, Decodes) {
    const ResolveCase& c = GetParam();
    const std::optional<CS> decoded = decode(c.json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->clustering, c.clustering);
    EXPECT_EQ(decoded->colorPrecision, c.colorPrecision);
    EXPECT_EQ(decoded->gradientStep, c.gradientStep);
    EXPECT_EQ(decoded->cornerThreshold, c.cornerThreshold);
    EXPECT_EQ(decoded->hierarchicalMode, c.hierarchicalMode);
    EXPECT_EQ(decoded->denoise, c.denoise);
    // These two are the same for every case, even where the JSON says 9.5 and 10, because
    // resolving a preset overwrites them. A new case that keeps its own values for them would need
    // columns in ResolveCase.
    EXPECT_EQ(decoded->segmentLength, 4.0);
    EXPECT_EQ(decoded->spliceThreshold, 45);
}

using HM = CS::HierarchicalMode;
using CL = CS::Clustering;

// A preset in a record without a clustering key replaces the stored tuning: "bw" turns precision 3
// into 6, step 99 into 16 and cutout into stacked. It also outranks colorMode, so "poster" with
// "bw" still gives colorCluster. With a clustering key the same kind of record is left alone, and
// "photo" keeps corner 5 instead of getting 180. The old denoise filter becomes level 1 only if no
// level is stored: 2 stays 2, and with a clustering key the level stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionSettingsResolve,
    ::testing::Values(
        ResolveCase{"oldBwPreset",
                    R"({"shapewellPreset": "bw", "colorPrecision": 3, "gradientStep": 99,
                        "hierarchicalMode": "cutout", "segmentLength": 9.5, "spliceThreshold": 10})",
                    CL::blackAndWhite, 6, 16, 60, HM::stacked, 0},
        ResolveCase{"oldPosterPreset", R"({"shapewellPreset": "poster", "colorMode": "bw"})",
                    CL::colorCluster, 8, 16, 60, HM::stacked, 0},
        ResolveCase{"oldPhotoPreset",
                    R"({"shapewellPreset": "photo", "colorPrecision": 2, "cornerThreshold": 5,
                        "segmentLength": 1.0, "spliceThreshold": 90})",
                    CL::colorCluster, 8, 48, 180, HM::stacked, 0},
        ResolveCase{"oldBlackAndWhiteColorMode", R"({"colorMode": "bw"})", CL::blackAndWhite, 8, 32, 60,
                    HM::stacked, 0},
        ResolveCase{"clusteringKeyWins", R"({"colorMode": "bw", "clustering": "color"})", CL::colorCluster, 8,
                    32, 60, HM::stacked, 0},
        ResolveCase{"clusteringKeyKeepsPresetFields",
                    R"({"shapewellPreset": "photo", "cornerThreshold": 5, "hierarchicalMode": "cutout",
                        "clustering": "bw"})",
                    CL::blackAndWhite, 8, 32, 5, HM::cutout, 0},
        ResolveCase{"oldDenoiseFilter", R"({"filterMode": "denoise"})", CL::colorCluster, 8, 32, 60,
                    HM::stacked, 1},
        ResolveCase{"oldDenoiseFilterKeepsLevel", R"({"filterMode": "denoise", "denoise": 2})",
                    CL::colorCluster, 8, 32, 60, HM::stacked, 2},
        ResolveCase{"denoiseFilterWithClustering", R"({"filterMode": "denoise", "clustering": "color"})",
                    CL::colorCluster, 8, 32, 60, HM::stacked, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Resolution moves the choice into clustering but leaves its inputs as they were, so colorMode
// still reads color beside a black-and-white clustering. The level -2 is already non-zero, so the
// denoise filter does not replace it with 1.
TEST(ConversionSettings, ResolvingTheBwPresetKeepsColorModeAndPreset) {
    CS settings = CS::defaults();
    settings.shapewellPreset = CS::ShapewellPreset::bw;
    settings.filterMode = CS::FilterMode::denoise;
    settings.denoise = -2;
    const CS resolved = settings.resolvingPreset();
    EXPECT_EQ(resolved.colorMode, CS::ColorMode::color);
    EXPECT_EQ(resolved.shapewellPreset, CS::ShapewellPreset::bw);
    EXPECT_EQ(resolved.clustering, CS::Clustering::blackAndWhite);
    EXPECT_EQ(resolved.denoise, -2);
    // The none preset never turns watershed into black and white.
    CS watershed = CS::defaults();
    // With colorCluster this colorMode would switch the clustering to blackAndWhite, as in
    // oldBlackAndWhiteColorMode; watershed must come back unchanged.
    watershed.colorMode = CS::ColorMode::blackAndWhite;
    watershed.clustering = CS::Clustering::watershed;
    EXPECT_EQ(watershed.resolvingPreset(), watershed);
}

// Counts go to the nearest multiple of 16, with halves rounding up, and are held within 16 to 256:
// 23 gives 16, 24 gives 32, and 300 gives 256. Zero alone takes the fallback in the second
// argument, while -5 is clamped to 16.
TEST(ConversionSettings, NormalizedColorCount) {
    const std::pair<qint64, qint64> cases[] = {{0, 192},   {8, 16},    {23, 16},   {24, 32},
                                               {199, 192}, {200, 208}, {250, 256}, {300, 256},
                                               {-5, 16},   {16, 16},   {256, 256}};
    for (const auto& [count, expected] : cases)
        EXPECT_EQ(CS::normalizedColorCount(count, 192), expected) << count;
}

TEST(ConversionSettings, SetColorQuantizationNormalisesWithoutFallback) {
    CS settings = CS::defaults();
    // Zero means the lowest count here, not a fallback: it gives 16, where normalizedColorCount(0,
    // 192) gives 192.
    settings.setColorQuantization(true, 0);
    EXPECT_TRUE(settings.quantizeColors);
    EXPECT_EQ(settings.quantizedColorCount, 16);
    // The count is normalised and kept even while quantization is switched off.
    settings.setColorQuantization(false, 200);
    EXPECT_FALSE(settings.quantizeColors);
    EXPECT_EQ(settings.quantizedColorCount, 208);
}

// The default 0.0 picks the factor from the longer side: below 640 pixels it is 2, from 640 on it
// is 1. A setting of 1.5 is used as it is, whereas 0.5 and NaN fall back to the automatic choice,
// giving 2 for 100 x 100 and 1 for 1000 x 100.
TEST(ConversionSettings, EffectiveUpscale) {
    CS settings = CS::defaults();
    EXPECT_EQ(settings.effectiveUpscale(639, 100), 2.0);
    EXPECT_EQ(settings.effectiveUpscale(640, 100), 1.0);
    EXPECT_EQ(settings.effectiveUpscale(100, 639), 2.0);
    settings.upscale = 1.5;
    EXPECT_EQ(settings.effectiveUpscale(100, 100), 1.5);
    settings.upscale = 0.5;
    EXPECT_EQ(settings.effectiveUpscale(100, 100), 2.0);
    settings.upscale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(settings.effectiveUpscale(1000, 100), 1.0);
}

TEST(ConversionSettings, EqualityComparesEveryField) {
    CS a = CS::defaults();
    CS b = a;
    b.layerDifference = 17;
    EXPECT_NE(a, b);
    b = a;
    b.advancedMode = true;
    EXPECT_NE(a, b);
    b = a;
    // Doubles compare by value and not by bits, so -0.0 equals the default 0.0, while NaN differs
    // even from itself. Settings holding a NaN are therefore unequal to their own copy.
    b.upscale = -0.0;
    EXPECT_EQ(a, b);
    a.segmentLength = b.segmentLength = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, b);
}
