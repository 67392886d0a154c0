/*
 * Tests the SVG optimisation options: the values of each preset, loading from the settings store,
 * resetting, and conversion to and from JSON. Loading starts from the stored preset and then lets
 * each stored option replace the preset's value. loadFromDefaults() and resetDefaults() take no
 * store, so an IsolatedSettings has to be alive before they are called. The store is lenient with
 * values of the wrong kind, while JSON is strict.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "IsolatedSettings.h"
#include "settings/SVGOptimizationSettings.h"

using namespace Qt::StringLiterals;

using Preset = SVGOptimizationSettings::Preset;
using Key = SVGOptimizationSettings::DefaultsKey;

TEST(SVGOptimizationSettings, PresetsHaveTheirTextsAndRows) {
    EXPECT_EQ(allCases<Preset>(),
              (QList<Preset>{Preset::conservative, Preset::balanced, Preset::aggressive}));
    EXPECT_EQ(displayName(Preset::aggressive), u"Aggressive"_s);
    EXPECT_EQ(summary(Preset::conservative), u"Minimal optimization, preserve metadata"_s);
    EXPECT_EQ(optimizationPresetFromStoredValue(u"balanced"), Preset::balanced);
    // Stored preset names are matched with their case. The capitalised form is the display text,
    // not the stored value, and gives no preset.
    EXPECT_EQ(optimizationPresetFromStoredValue(u"Balanced"), std::nullopt);

    const SVGOptimizationSettings balanced(Preset::balanced);
    EXPECT_EQ(balanced.preset, Preset::balanced);
    EXPECT_TRUE(balanced.removeXmlnsXlink);
    EXPECT_TRUE(balanced.contextAwarePrecision);
    EXPECT_FALSE(balanced.removeLeadingZeros);
    EXPECT_EQ(balanced.coordinatePrecision, 2);
    const SVGOptimizationSettings aggressive(Preset::aggressive);
    EXPECT_EQ(aggressive.pathSmoothingTolerance, 0.005);
    EXPECT_TRUE(aggressive.enableAdvancedPathRewriting);
    EXPECT_FALSE(aggressive.responsive);
    const SVGOptimizationSettings conservative(Preset::conservative);
    EXPECT_FALSE(conservative.mergePaths);
    EXPECT_EQ(conservative.transformPrecision, 5);
}

// Fixes both the number and the order of the keys. The preset's own key is left out on purpose:
// the reset test below relies on this list naming only the options it removes.
TEST(SVGOptimizationSettings, OptionKeysAreThe25OptionKeysInFieldOrder) {
    const QStringList& keys = SVGOptimizationSettings::optionKeys();
    ASSERT_EQ(keys.size(), 25);
    EXPECT_EQ(keys.first(), u"svgRemoveMetadata"_s);
    EXPECT_EQ(keys.at(16), u"svgNumericPrecision"_s);
    EXPECT_EQ(keys.last(), u"svgResponsive"_s);
    EXPECT_FALSE(keys.contains(u"svgOptimizationPreset"_s));
}

struct LoadCase {
    const char* name;
    std::vector<std::pair<QString, QVariant>> stored;
    // A function instead of a value, so the expected settings are built while the test runs and
    // not when the cases are registered.
    std::function<SVGOptimizationSettings()> expected;
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty on purpose; it only gives TEST_P its parameter type.
class SVGOptimizationLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SVGOptimizationLoad, ReadsThePresetThenStoredOverrides) {
    IsolatedSettings settings;
    // Values go in with their own types here, so the first comparison covers typed reading and the
    // one after the reload covers reading from text.
    for (const auto& [key, value] : GetParam().stored) settings.store().setValue(key, value);
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(), GetParam().expected());
    // The same after a reload, where every value comes back as text.
    settings.reopen();
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(), GetParam().expected());
}

// An empty store, an unknown preset name and a wrongly cased one all fall back to balanced. An
// override changes its own field and leaves the preset field as stored, so conservative with
// mergePaths stays conservative.
INSTANTIATE_TEST_SUITE_P(
    Cases, SVGOptimizationLoad,
    ::testing::Values(
        LoadCase{"emptyStoreIsBalanced", {}, [] { return SVGOptimizationSettings(Preset::balanced); }},
        LoadCase{"aggressive",
                 {{Key::preset, u"aggressive"_s}},
                 [] { return SVGOptimizationSettings(Preset::aggressive); }},
        LoadCase{"wronglyCasedPresetIsBalanced",
                 {{Key::preset, u"Aggressive"_s}},
                 [] { return SVGOptimizationSettings(Preset::balanced); }},
        LoadCase{"unknownPresetIsBalanced",
                 {{Key::preset, u"tiny"_s}},
                 [] { return SVGOptimizationSettings(Preset::balanced); }},
        LoadCase{"overrideKeepsThePreset",
                 {{Key::preset, u"conservative"_s}, {Key::mergePaths, true}},
                 [] {
                     SVGOptimizationSettings s(Preset::conservative);
                     s.mergePaths = true;
                     return s;
                 }},
        LoadCase{"noClamping",
                 {{Key::precision, -3}, {Key::polylineDetectionThreshold, 7.25}},
                 [] {
                     SVGOptimizationSettings s(Preset::balanced);
                     // Out-of-range numbers pass through as stored; loading does not correct them.
                     s.precision = -3;
                     s.polylineDetectionThreshold = 7.25;
                     return s;
                 }},
        LoadCase{"responsiveOnlyWhenStored",
                 {{Key::responsive, true}},
                 [] {
                     SVGOptimizationSettings s(Preset::balanced);
                     s.responsive = true;
                     return s;
                 }},
        LoadCase{"unconvertibleValueReadsAsZero",
                 {{Key::removeMetadata, u"maybe"_s}, {Key::coordinatePrecision, u"two"_s}},
                 [] {
                     SVGOptimizationSettings s(Preset::balanced);
                     // QVariant's own toBool() would turn "maybe" into true, so the loader has to
                     // be stricter than that.
                     s.removeMetadata = false;
                     // A stored value that cannot be converted still overrides the preset:
                     // balanced has 2 here, yet the result is 0 and not 2.
                     s.coordinatePrecision = 0;
                     return s;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SVGOptimizationSettings, ResetRemovesTheOptionKeysButKeepsThePreset) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    store.setValue(Key::preset, u"aggressive"_s);
    store.setValue(Key::mergePaths, false);
    store.setValue(Key::responsive, true);
    QStringList removed;
    // Connected after the values above are stored, so the list holds only keys changed by the
    // reset.
    QObject::connect(&store, &SettingsStore::changed, [&removed](const QString& key) { removed << key; });

    SVGOptimizationSettings::resetDefaults();

    // Only two options were stored, yet all 25 keys are expected, in field order. The reset must
    // therefore announce keys that had no stored value as well.
    EXPECT_EQ(removed, SVGOptimizationSettings::optionKeys());
    EXPECT_TRUE(store.contains(Key::preset));
    // With the overrides gone, the kept preset alone decides every option again.
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(), SVGOptimizationSettings(Preset::aggressive));
}

TEST(SVGOptimizationSettings, ApplyPresetReplacesEveryField) {
    SVGOptimizationSettings s(Preset::balanced);
    // Assigning the preset field changes no other field; the options follow only when
    // applyPreset() is called.
    s.preset = Preset::conservative;
    s.mergePaths = true;
    s.responsive = true;
    s.applyPreset();
    // Both fields set by hand are overwritten: mergePaths, for example, is false in conservative.
    EXPECT_EQ(s, SVGOptimizationSettings(Preset::conservative));
}

TEST(SVGOptimizationSettings, JsonRoundTripsAndRequiresEveryMember) {
    SVGOptimizationSettings s(Preset::aggressive);
    s.responsive = true;
    // A negative precision must survive the round trip, as JSON conversion does not clamp either.
    s.precision = -1;
    const std::optional<QJsonObject> json = s.toJson();
    ASSERT_TRUE(json);
    // The 25 options and the preset itself.
    EXPECT_EQ(json->size(), 26);
    EXPECT_EQ(json->value(u"preset"_s).toString(), u"aggressive"_s);
    EXPECT_TRUE(json->value(u"removeXmlnsXlink"_s).toBool());
    EXPECT_EQ(SVGOptimizationSettings::fromJson(*json), s);

    // Each failing case starts from a fresh copy of the valid object, so it has exactly one
    // defect.
    QJsonObject missing = *json;
    missing.remove(u"responsive"_s);
    QString error;
    EXPECT_FALSE(SVGOptimizationSettings::fromJson(missing, &error));
    // The error text has to name the missing member; the error pointer is optional, as the calls
    // below show.
    EXPECT_TRUE(error.contains(u"responsive"_s));

    QJsonObject badPreset = *json;
    badPreset.insert(u"preset"_s, u"Aggressive"_s);
    EXPECT_FALSE(SVGOptimizationSettings::fromJson(badPreset));

    QJsonObject badType = *json;
    // The text "2" is not accepted for a number. This differs from the settings store, where
    // numbers come back as text after a reload and are converted.
    badType.insert(u"precision"_s, u"2"_s);
    EXPECT_FALSE(SVGOptimizationSettings::fromJson(badType));
}
