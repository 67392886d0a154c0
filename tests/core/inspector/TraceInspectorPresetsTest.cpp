/*
 * Checks which presets the inspector offers, the copy name it suggests, and the steps of saving a
 * preset. The save tests edit the settings, open the sheet with beginSavePreset(), set a name and
 * then save or cancel. They compare the store, the selection, the reports and the app-wide update
 * posts, so a refused, cancelled or failed save can be shown to leave these alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/inspector/InspectorFixture.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "shell/AppEvents.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;

namespace {

QStringList builtInNames(bool advanced) {
    QStringList names;
    for (const PresetMetadata& preset : PresetManager::presets(advanced)) names << preset.name;
    return names;
}

// Adds to the built-in map, so a name that is already a built-in replaces that entry's settings
// instead of adding a second one.
QMap<QString, CS> withCustom(const QStringList& names) {
    QMap<QString, CS> presets = CS::presetsByName();
    for (const QString& name : names) {
        CS settings = CS::defaults();
        settings.filterSpeckle = 3;
        presets.insert(name, settings);
    }
    return presets;
}

// Counts posts for as long as it lives. The shared sender outlives it and the lambda holds this,
// so the destructor must disconnect, and a counter must stay where it was declared.
struct PostCounter {
    int count = 0;
    QMetaObject::Connection connection =
        QObject::connect(&AppEvents::shared(), &AppEvents::customPresetsUpdated, [this] { ++count; });
    ~PostCounter() { QObject::disconnect(connection); }
};

TEST(TraceInspectorPresets, CustomNamesFollowTheBuiltInsInCodePointOrder) {
    InspectorFixture f;
    // A decomposed "é" sorts as the composed U+00E9, after "zeta"; U+1F600 sorts after U+FF5E
    // by code point, though not by UTF-16 unit.
    f.inspector->setAvailablePresets(withCustom({u"zeta"_s, u"Alpha"_s, u"beta"_s, u"Zed"_s, u"\U0001F600"_s,
                                                 u"\uFF5E"_s, u"e\u0301t"_s, u"ez"_s, u"Logo"_s}));
    f.seeded();
    // Capitals come before small letters in this order, which puts Zed ahead of beta. Logo is
    // missing because it is a built-in name and is listed there already.
    const QStringList custom{u"Alpha"_s, u"Zed"_s,      u"beta"_s,   u"ez"_s,
                             u"zeta"_s,  u"e\u0301t"_s, u"\uFF5E"_s, u"\U0001F600"_s};

    EXPECT_EQ(f.inspector->presetOptions(), builtInNames(false) + custom);
}

TEST(TraceInspectorPresets, AdvancedOnlyPresetsAppearInAdvancedModeOrWhenSelected) {
    InspectorFixture f;
    // Photo must not be the selected preset here, since a selected preset is listed even outside
    // advanced mode.
    f.inspector->setActualPreset(u"Logo"_s);
    f.seeded();
    EXPECT_FALSE(f.inspector->presetOptions().contains(u"Photo"_s));
    f.store().setValue(PresetManager::advancedModeKey, true);
    EXPECT_EQ(f.inspector->presetOptions(), builtInNames(true));
    f.store().setValue(PresetManager::advancedModeKey, false);

    // Advanced mode is off again, so Photo is listed only because it is selected, and it goes
    // last.
    f.inspector->selectPreset(u"Photo"_s);
    EXPECT_EQ(f.inspector->presetOptions().last(), u"Photo"_s);
    EXPECT_EQ(f.inspector->settings(), builtIn(u"Photo"_s));
    // A deleted preset stays selectable under its name and changes nothing.
    const CS before = f.inspector->settings();
    f.inspector->selectPreset(u"Gone"_s);
    EXPECT_EQ(f.inspector->presetOptions().last(), u"Gone"_s);
    EXPECT_EQ(f.inspector->settings(), before);
}

TEST(TraceInspectorPresets, SuggestsTheFirstFreeCopyName) {
    // Numbering starts at 2, and the comparison is case-sensitive: an existing logo copy does not
    // take the name Logo Copy.
    const std::pair<QStringList, QString> cases[] = {
        {{}, u"Logo Copy"_s},
        {{u"Logo Copy"_s}, u"Logo Copy 2"_s},
        {{u"Logo Copy"_s, u"Logo Copy 2"_s}, u"Logo Copy 3"_s},
        {{u"logo copy"_s}, u"Logo Copy"_s},
    };
    for (const auto& [existing, suggested] : cases) {
        InspectorFixture f;
        f.inspector->setAvailablePresets(withCustom(existing));
        f.inspector->setActualPreset(u"Logo"_s);
        f.seeded();
        EXPECT_EQ(f.inspector->suggestedPresetName(), suggested);
    }
}

TEST(TraceInspectorSavePreset, RefusesBuiltInAndLegacyNamesAfterTrimming) {
    InspectorFixture f;
    f.seeded();
    // Only outer whitespace is trimmed, so the double space inside My  Logo is accepted, and a
    // name that is blank after trimming is refused. Case counts: logo is free although Logo is
    // built in.
    const std::pair<QString, bool> cases[] = {
        {u"Logo"_s, false},          {u"  Balanced\n"_s, false}, {u"Simplistic"_s, false},
        {u"Illustration "_s, false}, {u"   \n\t"_s, false},      {u""_s, false},
        {u"logo"_s, true},           {u" My  Logo "_s, true},
    };
    for (const auto& [name, acceptable] : cases) {
        f.inspector->setNewPresetName(name);
        EXPECT_EQ(f.inspector->canSavePreset(), acceptable) << name.toStdString();
    }
    f.inspector->setNewPresetName(u"Logo"_s);
    PostCounter posts;
    // Saving checks the name itself and does not rely on the caller having asked canSavePreset()
    // first.
    EXPECT_FALSE(f.inspector->savePreset());
    EXPECT_EQ(posts.count, 0);
    EXPECT_TRUE(f.reports.empty());
}

TEST(TraceInspectorSavePreset, SavesReplacesSelectsAndSendsOneSeededReport) {
    InspectorFixture f;
    CS old = CS::defaults();
    old.filterSpeckle = 1;
    // Two presets are stored, so the test can show that saving over one keeps the other.
    ASSERT_TRUE(saveCustomPresets({{u"Mine"_s, old}, {u"Other"_s, old}}, f.store()));
    // Turned on so that the saved preset has to carry the toolbar's choice, as the reported
    // settings do.
    f.store().setValue(TraceInspector::quantizeColorsEnabledKey, true);
    f.inspector->setActualPreset(u"Logo"_s);
    TraceInspector& inspector = f.seeded();
    CS edited = inspector.settings();
    edited.filterSpeckle = 14;
    inspector.setSettings(edited);
    f.reports.clear();
    // Kept from before the save, to show later that the save's own report does not replace it.
    const std::optional<ConversionSettings> lastReported = inspector.lastReported();

    inspector.beginSavePreset();
    EXPECT_TRUE(inspector.showingSavePreset());
    EXPECT_EQ(inspector.newPresetName(), u"Logo Copy"_s);
    inspector.setNewPresetName(u"  Mine \n"_s);
    PostCounter posts;
    ASSERT_TRUE(inspector.savePreset());

    EXPECT_EQ(posts.count, 1);
    const CustomPresetMap stored = loadCustomPresets(f.store());
    EXPECT_EQ(stored.keys(), (QStringList{u"Mine"_s, u"Other"_s}));
    // The fallback has a speckle of 1 and the edit has 14, so a missing entry would fail the
    // comparison.
    EXPECT_EQ(stored.value(u"Mine"_s, old), inspector.reportedSettings());
    EXPECT_TRUE(stored.value(u"Mine"_s, old).quantizeColors);
    EXPECT_EQ(inspector.selectedPreset(), u"Mine"_s);
    // The saved settings become the new baseline, so the earlier edit no longer counts as
    // something to reset.
    EXPECT_FALSE(inspector.canReset());
    EXPECT_FALSE(inspector.showingSavePreset());
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].preset, u"Mine"_s);
    // Sent as seeded, while lastChange() still answers committed from the edit: the save's report
    // is not recorded as the latest change.
    EXPECT_EQ(f.reports[0].change, TraceChange::seeded);
    EXPECT_EQ(f.reports[0].settings, inspector.reportedSettings());
    EXPECT_EQ(inspector.lastReported(), lastReported);
    EXPECT_EQ(inspector.lastChange(), TraceChange::committed);
    // Until the preview hands over the reloaded presets, the name is appended.
    EXPECT_EQ(inspector.presetOptions().last(), u"Mine"_s);
}

TEST(TraceInspectorSavePreset, CancelChangesNothingAndKeepsTheText) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    CS edited = inspector.settings();
    edited.filterSpeckle = 14;
    inspector.setSettings(edited);
    f.reports.clear();
    inspector.beginSavePreset();
    inspector.setNewPresetName(u"Draft"_s);
    PostCounter posts;
    inspector.cancelSavePreset();
    EXPECT_FALSE(inspector.showingSavePreset());
    EXPECT_EQ(inspector.newPresetName(), u"Draft"_s);
    EXPECT_EQ(posts.count, 0);
    // The key is absent altogether, so not even an empty preset list was written.
    EXPECT_FALSE(f.store().contains(customPresetsKey));
    EXPECT_EQ(inspector.selectedPreset(), u"Balanced"_s);
    // The speckle edit is still pending against the old baseline.
    EXPECT_TRUE(inspector.canReset());
    EXPECT_TRUE(f.reports.empty());
}

TEST(TraceInspectorSavePreset, AFailedWriteKeepsTheSheetOpenAndChangesNothing) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    CS unwritable = inspector.settings();
    unwritable.segmentLength = INFINITY;  // JSON has no text for it
    inspector.setSettings(unwritable);
    f.reports.clear();
    // Copied before the attempt, so that a baseline moved by the failed save would show up as a
    // difference.
    const CS baseline = inspector.baseline();

    inspector.beginSavePreset();
    inspector.setNewPresetName(u"Broken"_s);
    PostCounter posts;
    EXPECT_FALSE(inspector.savePreset());
    EXPECT_TRUE(inspector.showingSavePreset());
    EXPECT_EQ(inspector.savePresetError(), u"The preset could not be saved."_s);
    EXPECT_EQ(inspector.selectedPreset(), u"Balanced"_s);
    EXPECT_EQ(inspector.baseline(), baseline);
    EXPECT_EQ(posts.count, 0);
    EXPECT_TRUE(f.reports.empty());

    // Opening the sheet again must start without the error left by the failed attempt.
    inspector.cancelSavePreset();
    inspector.beginSavePreset();
    EXPECT_TRUE(inspector.savePresetError().isEmpty());
}

}  // namespace
