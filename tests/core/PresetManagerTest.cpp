/*
 * Tests the built-in presets, the store of custom presets and the migration that renames custom
 * presets whose names clash with built-in ones. Tests that touch storage first create an
 * IsolatedSettings and work on its store. Presets are told apart by their filterSpeckle value, and
 * UpdateCounter shows whether a save was announced. The migration cases run through one
 * parameterised test, which migrates twice to prove that the second run writes nothing.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <ostream>

#include "IsolatedSettings.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "shell/AppEvents.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;

namespace {

QStringList names(const std::vector<PresetMetadata>& presets) {
    QStringList result;
    for (const PresetMetadata& entry : presets) result << entry.name;
    return result;
}

// Counts the announcements of stored custom presets while it lives.
class UpdateCounter {
public:
    // The lambda captures this and the sender is a shared object, so the connection must not
    // outlive the counter. The destructor cuts it; otherwise a later announcement would write to a
    // dead counter.
    UpdateCounter()
        : m_connection(QObject::connect(&AppEvents::shared(), &AppEvents::customPresetsUpdated,
                                        [this] { ++m_count; })) {}
    ~UpdateCounter() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

// Default settings with one chosen value, so that a preset can still be recognised after it has
// been stored, loaded or renamed.
CS customSettings(qint64 speckle) {
    CS s = CS::defaults();
    s.filterSpeckle = speckle;
    return s;
}

}  // namespace

TEST(PresetCatalogue, HasSevenPresetsInOrder) {
    const QStringList all{u"Balanced"_s, u"AI Art"_s, u"Clean Bands"_s, u"Logo"_s,
                          u"Detailed"_s, u"Cutout"_s, u"Photo"_s};
    EXPECT_EQ(names(PresetManager::builtInPresets()), all);
    EXPECT_EQ(names(PresetManager::presets(true)), all);
    // Photo is the last of the seven, so the first six names are what remains when advanced
    // presets are left out.
    EXPECT_EQ(names(PresetManager::presets(false)), all.mid(0, 6));
    // The keys of this map come in sorted order, not in catalogue order, so they are compared with
    // a sorted copy of the list.
    EXPECT_EQ(ConversionSettings::presetsByName().keys(), [&] {
        QStringList sorted = all;
        sorted.sort();
        return sorted;
    }());
    // Index 5 is Cutout, which ties the description to its place in the order checked above.
    EXPECT_EQ(PresetManager::builtInPresets().at(5).description, u"Single color cutout style"_s);
}

TEST(PresetCatalogue, PresetsCarryTheirValues) {
    // value() throws when the lookup finds nothing, so a missing preset fails the test here
    // instead of giving default settings to the checks below.
    const CS balanced = PresetManager::settings(u"Balanced"_s).value();
    EXPECT_EQ(balanced.clustering, CS::Clustering::watershed);
    EXPECT_EQ(balanced.watershedDetail, 240);
    EXPECT_EQ(balanced.gradientStep, 8);
    EXPECT_EQ(balanced.hierarchicalMode, CS::HierarchicalMode::cutout);
    EXPECT_TRUE(balanced.cleanBands);
    EXPECT_EQ(balanced.optimizeLevel, 2);
    EXPECT_NE(balanced, CS::defaults());

    const CS logo = PresetManager::settings(u"Logo"_s).value();
    EXPECT_EQ(logo.colorPrecision, 6);
    EXPECT_EQ(logo.maxColors, 12);
    EXPECT_EQ(logo.upscale, 2.0);
    EXPECT_TRUE(logo.shapePrimitives);
    EXPECT_FALSE(logo.fitGradients);

    const CS detailed = PresetManager::settings(u"Detailed"_s).value();
    EXPECT_EQ(detailed.simplifyTolerance, 0.5);
    EXPECT_EQ(detailed.watershedDetail, 350);

    const PresetMetadata photo = PresetManager::preset(u"Photo"_s).value();
    EXPECT_TRUE(photo.advancedOnly);
    EXPECT_EQ(photo.settings.hierarchicalMode, CS::HierarchicalMode::stacked);
    EXPECT_EQ(photo.settings.gradientStep, 48);
    EXPECT_EQ(photo.settings.cornerThreshold, 180);
    EXPECT_EQ(photo.settings.shapewellPreset, CS::ShapewellPreset::none);

    EXPECT_EQ(PresetManager::settings(u"AI Art"_s)->maxColors, 32);
    EXPECT_EQ(PresetManager::settings(u"Clean Bands"_s)->gradientStep, 64);
}

// Two old names lead to built-in presets: Simplistic to Logo and Illustration to Balanced.
// Matching is case-sensitive, so "logo" finds nothing. canonicalName() returns an unknown name
// unchanged, and the old names are not keys of presetsByName().
TEST(PresetCatalogue, LookupsMapLegacyNamesExactly) {
    EXPECT_EQ(PresetManager::preset(u"Simplistic"_s)->name, u"Logo"_s);
    EXPECT_EQ(PresetManager::preset(u"Illustration"_s)->name, u"Balanced"_s);
    EXPECT_FALSE(PresetManager::preset(u"logo"_s));
    EXPECT_FALSE(PresetManager::settings(u"My Poster"_s));
    EXPECT_EQ(PresetManager::canonicalName(u"My Poster"_s), u"My Poster"_s);
    EXPECT_FALSE(ConversionSettings::presetsByName().contains(u"Simplistic"_s));
}

// Passing true as the second argument lifts the restriction even for Photo. The name has to match
// as a whole: "My Photo" is not restricted although it ends in the name of a preset that is.
TEST(PresetCatalogue, AdvancedOnlyRule) {
    EXPECT_TRUE(PresetManager::isAdvancedOnly(u"Photo"_s, false));
    EXPECT_FALSE(PresetManager::isAdvancedOnly(u"Photo"_s, true));
    EXPECT_FALSE(PresetManager::isAdvancedOnly(u"Logo"_s, false));
    EXPECT_FALSE(PresetManager::isAdvancedOnly(u"My Photo"_s, false));

    IsolatedSettings settings;
    // With nothing stored under the key, advanced mode counts as off.
    EXPECT_FALSE(PresetManager::isAdvancedModeEnabled());
    settings.store().setValue(PresetManager::advancedModeKey, true);
    EXPECT_TRUE(PresetManager::isAdvancedModeEnabled());
}

// --- Custom preset store -----------------------------------------------------

TEST(CustomPresets, SaveStoresTheWholeMapAndAnnouncesIt) {
    IsolatedSettings settings;
    UpdateCounter updates;
    const CustomPresetMap presets{{u"Mine"_s, customSettings(9)}, {u"Other"_s, customSettings(2)}};
    EXPECT_TRUE(saveCustomPresets(presets, settings.store()));
    EXPECT_EQ(updates.count(), 1);
    // Loading through reopen() compares against what was really written, not just against values
    // still held by the first store object.
    EXPECT_EQ(loadCustomPresets(settings.reopen()), presets);
}

// Loading is all or nothing: one bad entry makes the whole map come back empty, so "Good" is lost
// along with "Bad" or "NotAnObject". Callers get an empty map, not an error, in each of these
// cases.
TEST(CustomPresets, AbsentOrUndecodableDataLoadsAsNoPresets) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    EXPECT_TRUE(loadCustomPresets(store).isEmpty());
    const QByteArray undecodable[] = {
        "not json",
        "[1, 2]",
        R"({"Good": {}, "Bad": {"gradientStep": "x"}})",
        R"({"Good": {}, "NotAnObject": 3})",
    };
    for (const QByteArray& data : undecodable) {
        store.setValue(customPresetsKey, data);
        EXPECT_TRUE(loadCustomPresets(store).isEmpty()) << data.constData();
    }
    store.setValue(customPresetsKey, u"{}"_s);  // text, not data
    EXPECT_TRUE(loadCustomPresets(store).isEmpty());
}

TEST(CustomPresets, OldEntriesResolveTheirPresetOnLoad) {
    IsolatedSettings settings;
    // The entry names only a shapewellPreset and no clustering. Loading must work out
    // blackAndWhite from "bw" instead of leaving the default clustering in place.
    settings.store().setValue(customPresetsKey, QByteArray(R"({"Old": {"shapewellPreset": "bw"}})"));
    const CustomPresetMap loaded = loadCustomPresets(settings.store());
    // Stops the test here if the entry is absent, because the next line dereferences the result of
    // find().
    ASSERT_TRUE(loaded.contains(u"Old"_s));
    EXPECT_EQ(loaded.find(u"Old"_s)->clustering, CS::Clustering::blackAndWhite);
}

// Saving replaces the whole stored value, so data that cannot be loaded would be lost for good.
// The save therefore copies the raw bytes to a backup key before it writes the new map.
TEST(CustomPresets, SavingOverUnreadableDataKeepsItFirst) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    // Well-formed JSON can be unreadable too: here a single colorMode value that is not accepted
    // makes the entry fail to load.
    const QByteArray unreadable = R"({"Poster": {"colorMode": "sepia"}})";
    store.setValue(customPresetsKey, unreadable);

    const CustomPresetMap presets{{u"New"_s, customSettings(7)}};
    EXPECT_TRUE(saveCustomPresets(presets, store));
    EXPECT_EQ(loadCustomPresets(store), presets);
    EXPECT_EQ(store.dataValue(unreadableCustomPresetsKey), unreadable);

    // Saving again leaves the backup alone; a later unreadable value gets its own key.
    EXPECT_TRUE(saveCustomPresets(presets, store));
    // By now the stored value is the readable map from the first save, so there is nothing new to
    // back up and the first copy stays.
    EXPECT_EQ(store.dataValue(unreadableCustomPresetsKey), unreadable);
    store.setValue(customPresetsKey, QByteArray("garbage"));
    EXPECT_TRUE(saveCustomPresets(presets, store));
    EXPECT_EQ(store.dataValue(unreadableCustomPresetsKey), unreadable);
    // The first backup key is taken, so the next copy goes under the same key with ".2" added.
    // Numbering starts at 2, and no earlier backup is overwritten.
    EXPECT_EQ(store.dataValue(unreadableCustomPresetsKey + u".2"_s), QByteArray("garbage"));
}

TEST(CustomPresets, UnencodablePresetsStoreAndAnnounceNothing) {
    IsolatedSettings settings;
    UpdateCounter updates;
    CS broken = CS::defaults();
    // JSON has no way to write infinity, so encoding this preset fails. The save must then return
    // false before it touches the store or announces anything.
    broken.segmentLength = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(saveCustomPresets({{u"Broken"_s, broken}}, settings.store()));
    EXPECT_FALSE(settings.store().contains(customPresetsKey));
    EXPECT_EQ(updates.count(), 0);
}

// --- Migration ---------------------------------------------------------------

struct MigrationCase {
    // Also becomes the suffix of the generated test name, so it must be unique and hold only
    // characters that are valid there.
    const char* name;
    // Without a value, the selection key is not written at all before the migration.
    std::optional<QString> selection;
    // The position matters: the preset at index i is saved with filterSpeckle 100 + i, which
    // identifies it after a rename.
    QStringList customNames;
    // Without a value, the selection key must still be absent after the migration.
    std::optional<QString> expectedSelection;
    QStringList expectedNames;  // empty: CustomPresets is not written
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const MigrationCase& c, std::ostream* os) {
    *os << c.name;
}

// Has no state of its own; it only carries the parameter type that TEST_P needs.
class PresetMigration : public ::testing::TestWithParam<MigrationCase> {};

// Stores the starting state of a case, migrates, and compares selection, custom presets, writes
// and announcements with the expected ones. Then it migrates again and expects no change of any
// key.
TEST_P(PresetMigration, RenamesClashesOnceAndIsIdempotent) {
    const MigrationCase& c = GetParam();
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    if (c.selection) store.setValue(PresetManager::conversionPresetKey, *c.selection);
    CustomPresetMap custom;
    for (int i = 0; i < c.customNames.size(); ++i)
        custom.insert(c.customNames.at(i), customSettings(100 + i));
    // An empty map is not saved, so that the key is truly absent in cases without custom presets.
    if (!custom.isEmpty()) {
        ASSERT_TRUE(saveCustomPresets(custom, store));
    }
    // Taken before the migration, so that cases expecting no write can compare the raw stored
    // value and not just its decoded form.
    const QVariant storedBefore = store.value(customPresetsKey);

    // Created only after the setup save above, which sends an announcement of its own that must
    // not be counted.
    UpdateCounter updates;
    int customWrites = 0;
    // Counts writes to the custom preset key alone; a migrated selection changes another key and
    // adds 0 here.
    QObject::connect(&store, &SettingsStore::changed,
                     [&customWrites](const QString& key) { customWrites += key == customPresetsKey; });

    PresetManager::migrateStoredPresets(store);

    EXPECT_EQ(store.contains(PresetManager::conversionPresetKey), c.expectedSelection.has_value());
    if (c.expectedSelection) {
        EXPECT_EQ(store.stringValue(PresetManager::conversionPresetKey), *c.expectedSelection);
    }

    if (c.expectedNames.isEmpty()) {
        EXPECT_EQ(customWrites, 0);
        EXPECT_EQ(updates.count(), 0);
        EXPECT_EQ(store.value(customPresetsKey), storedBefore);
    } else {
        // One write and one announcement cover all renames together, also when two presets clash
        // at once.
        EXPECT_EQ(customWrites, 1);
        EXPECT_EQ(updates.count(), 1);
        const CustomPresetMap migrated = loadCustomPresets(store);
        // The keys come out in the map's order, so expectedNames has to be listed in that order
        // too.
        EXPECT_EQ(QStringList(migrated.keys()), c.expectedNames);
        // Each preset keeps its own settings under its new name.
        QStringList originalOrder = c.customNames;
        originalOrder.sort();
        for (const QString& original : originalOrder) {
            // The index is looked up in the unsorted list, because that is the order in which the
            // values were given out. In mineTakenGivesTwo, "Logo" has 100 and "Logo (Mine)" has
            // 101. Both migrated names start with "Logo", but only "Logo (Mine) 2" carries 100, so
            // the prefix and the value together show which preset went where.
            const qint64 speckle = 100 + c.customNames.indexOf(original);
            bool found = false;
            for (auto it = migrated.begin(); it != migrated.end(); ++it)
                found = found || (it.key().startsWith(original) && it->filterSpeckle == speckle);
            EXPECT_TRUE(found) << original.toStdString();
        }
    }

    // A second run changes nothing.
    const QVariant selectionAfter = store.value(PresetManager::conversionPresetKey);
    const QVariant customAfter = store.value(customPresetsKey);
    int writesAfter = 0;
    // Unlike the counter above, this one reacts to any key, so rewriting a value that is already
    // correct would be noticed as well.
    QObject::connect(&store, &SettingsStore::changed, [&writesAfter](const QString&) { ++writesAfter; });
    PresetManager::migrateStoredPresets(store);
    EXPECT_EQ(writesAfter, 0);
    EXPECT_EQ(store.value(PresetManager::conversionPresetKey), selectionAfter);
    EXPECT_EQ(store.value(customPresetsKey), customAfter);
}

// A clashing name gets " (Mine)", then " (Mine) 2", " (Mine) 3" and so on until one is free. The
// selection follows its preset: with "Logo" and "Logo (Mine)" stored, a selected "Logo" becomes
// "Logo (Mine) 2". Old names are mapped first, so "Illustration" turns into "Balanced" and then,
// if that clashes, into "Balanced (Mine)". A custom preset called "Simplistic" or "logo" keeps its
// name, as neither equals a built-in one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetMigration,
    ::testing::Values(
        MigrationCase{"legacySelectionOnly", u"Simplistic"_s, {}, u"Logo"_s, {}},
        MigrationCase{"illustrationSelection", u"Illustration"_s, {}, u"Balanced"_s, {}},
        MigrationCase{"nothingStored", std::nullopt, {}, std::nullopt, {}},
        MigrationCase{"logoBecomesMine",
                      std::nullopt,
                      {u"Logo"_s, u"Sketch"_s},
                      std::nullopt,
                      {u"Logo (Mine)"_s, u"Sketch"_s}},
        MigrationCase{
            "selectionFollowsRenamedPreset", u"Logo"_s, {u"Logo"_s}, u"Logo (Mine)"_s, {u"Logo (Mine)"_s}},
        MigrationCase{"mineTakenGivesTwo",
                      u"Logo"_s,
                      {u"Logo"_s, u"Logo (Mine)"_s},
                      u"Logo (Mine) 2"_s,
                      {u"Logo (Mine)"_s, u"Logo (Mine) 2"_s}},
        MigrationCase{"mineAndTwoTakenGivesThree",
                      std::nullopt,
                      {u"Logo"_s, u"Logo (Mine)"_s, u"Logo (Mine) 2"_s},
                      std::nullopt,
                      {u"Logo (Mine)"_s, u"Logo (Mine) 2"_s, u"Logo (Mine) 3"_s}},
        MigrationCase{"twoClashesSelectionPhoto",
                      u"Photo"_s,
                      {u"Balanced"_s, u"Photo"_s},
                      u"Photo (Mine)"_s,
                      {u"Balanced (Mine)"_s, u"Photo (Mine)"_s}},
        MigrationCase{"legacySelectionThenClash",
                      u"Illustration"_s,
                      {u"Balanced"_s},
                      u"Balanced (Mine)"_s,
                      {u"Balanced (Mine)"_s}},
        MigrationCase{"legacyCustomNameIsKept", u"Simplistic"_s, {u"Simplistic"_s}, u"Logo"_s, {}},
        MigrationCase{"noClashWritesNothing", u"Sketch"_s, {u"Sketch"_s, u"logo"_s}, u"Sketch"_s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The object has a "Logo" key that would clash, but its content does not load. The migration must
// leave the bytes alone instead of writing back an empty or partial map.
TEST(PresetMigrationStore, UnreadableCustomPresetsAreLeftAsTheyWere) {
    IsolatedSettings settings;
    SettingsStore& store = settings.store();
    const QByteArray unreadable = R"({"Logo": {"mode": 1, "gradientStep": false}})";
    store.setValue(customPresetsKey, unreadable);
    UpdateCounter updates;
    PresetManager::migrateStoredPresets(store);
    EXPECT_EQ(store.dataValue(customPresetsKey), unreadable);
    EXPECT_EQ(updates.count(), 0);
}

TEST(PresetMigrationStore, MainWindowLookupFindsTheUsersPresetAfterMigration) {
    // With a custom "Balanced" and no selection, the joined map would hide the
    // built-in one; after migration both are reachable.
    IsolatedSettings settings;
    ASSERT_TRUE(saveCustomPresets({{u"Balanced"_s, customSettings(42)}}, settings.store()));
    PresetManager::migrateStoredPresets(settings.store());
    const CustomPresetMap custom = loadCustomPresets(settings.store());
    ASSERT_TRUE(custom.contains(u"Balanced (Mine)"_s));
    // The value 42 shows that this is the user's preset under its new name and not a copy of the
    // built-in one.
    EXPECT_EQ(custom.find(u"Balanced (Mine)"_s)->filterSpeckle, 42);
    EXPECT_FALSE(custom.contains(u"Balanced"_s));
}
