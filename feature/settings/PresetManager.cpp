/*
 * Builds the built-in preset catalogue once and answers name lookups from it, and brings names
 * already in the settings store into line with it. Lookups first map a legacy name to its current
 * one, then scan the catalogue for an exact match; the map behind
 * ConversionSettings::presetsByName is filled from the same catalogue, so both give the same
 * settings. The migration treats every catalogue name as reserved and moves user presets out of
 * the way, with the stored selection following.
 */
#include "settings/PresetManager.h"

#include <QSet>

#include "settings/CustomPresets.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

using Clustering = ConversionSettings::Clustering;
using HierarchicalMode = ConversionSettings::HierarchicalMode;

namespace {

// Every built-in preset differs from the default settings in more than its
// distinguishing values: cutout regions, clean bands and optimize level 2.
ConversionSettings catalogueBase() {
    ConversionSettings s = ConversionSettings::defaults();
    s.hierarchicalMode = HierarchicalMode::cutout;
    s.cleanBands = true;
    s.optimizeLevel = 2;
    return s;
}

// The order of the entries is the order in which presets() offers them. Names must be unique:
// preset() returns the first match, whereas the map in presetsByName() would keep the last. Adding
// a name here also reserves it, so migrateStoredPresets() will rename a user preset that has it.
std::vector<PresetMetadata> makeCatalogue() {
    std::vector<PresetMetadata> catalogue;

    ConversionSettings balanced = catalogueBase();
    balanced.gradientStep = 8;
    balanced.filterSpeckle = 3;
    balanced.clustering = Clustering::watershed;
    // Set only together with watershed clustering: 240 here and 350 in Detailed. The other entries
    // keep the default value.
    balanced.watershedDetail = 240;
    catalogue.emplace_back(
        u"Balanced"_s, false,
        u"The best all-round result: edges, shading and small detail kept, gradients fitted"_s, balanced);

    ConversionSettings aiArt = catalogueBase();
    aiArt.filterSpeckle = 6;
    aiArt.maxColors = 32;
    catalogue.emplace_back(
        u"AI Art"_s, false,
        u"For images made by an image generator: clean edges, one shape per color, gradients kept"_s, aiArt);

    ConversionSettings cleanBands = catalogueBase();
    cleanBands.gradientStep = 64;
    cleanBands.filterSpeckle = 6;
    cleanBands.fitGradients = false;
    cleanBands.maxColors = 16;
    cleanBands.shapePrimitives = true;
    catalogue.emplace_back(u"Clean Bands"_s, false,
                           u"Flat poster look: every ramp becomes a few clean bands"_s, cleanBands);

    ConversionSettings logo = catalogueBase();
    logo.colorPrecision = 6;
    logo.filterSpeckle = 10;
    logo.fitGradients = false;
    logo.maxColors = 12;
    logo.shapePrimitives = true;
    logo.upscale = 2.0;
    catalogue.emplace_back(u"Logo"_s, false, u"Logos and icons: few shapes, true circles and rectangles"_s,
                           logo);

    ConversionSettings detailed = catalogueBase();
    detailed.gradientStep = 8;
    detailed.filterSpeckle = 3;
    detailed.simplifyTolerance = 0.5;
    detailed.clustering = Clustering::watershed;
    detailed.watershedDetail = 350;
    catalogue.emplace_back(u"Detailed"_s, false,
                           u"Every nuance kept: every region the edges allow, more nodes, larger files"_s,
                           detailed);

    ConversionSettings cutout = catalogueBase();
    cutout.filterSpeckle = 8;
    cutout.fitGradients = false;
    cutout.clustering = Clustering::blackAndWhite;
    catalogue.emplace_back(u"Cutout"_s, false, u"Single color cutout style"_s, cutout);

    // The tracer preset photo's fitting values, set directly.
    ConversionSettings photo = catalogueBase();
    // Replaces the cutout mode that catalogueBase() set; clean bands and optimize level 2 still
    // apply.
    photo.hierarchicalMode = HierarchicalMode::stacked;
    photo.gradientStep = 48;
    photo.cornerThreshold = 180;
    catalogue.emplace_back(
        u"Photo"_s, true, u"Posterizes photographs into flat regions. Large files; not for artwork"_s, photo);

    return catalogue;
}

}  // namespace

const QMap<QString, ConversionSettings>& ConversionSettings::presetsByName() {
    static const QMap<QString, ConversionSettings> byName = [] {
        QMap<QString, ConversionSettings> map;
        // Keys are current names only, so a legacy name such as "Simplistic" is not found here
        // unless it goes through canonicalName() first. The map iterates in name order, not in
        // catalogue order.
        for (const PresetMetadata& entry : PresetManager::builtInPresets())
            map.insert(entry.name, entry.settings);
        return map;
    }();
    return byName;
}

namespace PresetManager {

const std::vector<PresetMetadata>& builtInPresets() {
    static const std::vector<PresetMetadata> catalogue = makeCatalogue();
    return catalogue;
}

const QMap<QString, QString>& legacyNames() {
    static const QMap<QString, QString> names{
        {u"Simplistic"_s, u"Logo"_s},
        {u"Illustration"_s, u"Balanced"_s},
    };
    return names;
}

QString canonicalName(const QString& name) {
    // A single lookup with the name itself as fallback: "Simplistic" gives "Logo", "Photo" stays
    // "Photo". Mappings are not chained, so each target in legacyNames() has to be a current
    // catalogue name.
    return legacyNames().value(name, name);
}

std::optional<PresetMetadata> preset(const QString& name) {
    const QString current = canonicalName(name);
    for (const PresetMetadata& entry : builtInPresets()) {
        if (entry.name == current) return entry;
    }
    return std::nullopt;
}

std::optional<ConversionSettings> settings(const QString& name) {
    if (const std::optional<PresetMetadata> found = preset(name)) return found->settings;
    return std::nullopt;
}

bool isAdvancedOnly(const QString& name, bool advancedMode) {
    if (advancedMode) return false;
    const std::optional<PresetMetadata> found = preset(name);
    // A legacy name is judged by the preset it maps to, because preset() translates it first.
    return found && found->advancedOnly;
}

std::vector<PresetMetadata> presets(bool advancedMode) {
    std::vector<PresetMetadata> offered;
    for (const PresetMetadata& entry : builtInPresets()) {
        if (advancedMode || !entry.advancedOnly) offered.push_back(entry);
    }
    return offered;
}

bool isAdvancedModeEnabled() {
    return isAdvancedModeEnabled(SettingsStore::shared());
}

bool isAdvancedModeEnabled(const SettingsStore& store) {
    return store.boolValue(advancedModeKey, false);
}

void migrateStoredPresets(SettingsStore& store) {
    // 1. A selection stored under a legacy name gets its current name.
    if (store.contains(conversionPresetKey)) {
        const QString selected = store.stringValue(conversionPresetKey);
        // The store is written only for a legacy name, so a current or user-made selection is left
        // as it is.
        if (legacyNames().contains(selected))
            store.setValue(conversionPresetKey, legacyNames().value(selected));
    }

    // 2. User presets whose names a built-in preset now takes give way.
    QSet<QString> builtInNames;
    for (const PresetMetadata& entry : builtInPresets()) builtInNames.insert(entry.name);

    CustomPresetMap custom = loadCustomPresets(store);
    // Also taken when the stored presets do not decode, since loading then yields an empty map;
    // that data stays in the store untouched.
    if (custom.isEmpty()) return;

    bool renamed = false;
    // A separate list of the names, because the loop erases from and inserts into the map it would
    // otherwise be walking.
    const QStringList names = custom.keys();  // ascending
    for (const QString& name : names) {
        if (!builtInNames.contains(name)) continue;
        const auto found = custom.find(name);
        // Copied out before the erase, which invalidates the iterator and destroys the value it
        // points to.
        const ConversionSettings moved = found.value();
        custom.erase(found);
        QString candidate = name + u" (Mine)"_s;
        // The new name must be free among both user and built-in names, or the insert would
        // replace another preset. With "Logo" and "Logo (Mine)" both stored, "Logo" becomes "Logo
        // (Mine) 2".
        for (int number = 2; custom.contains(candidate) || builtInNames.contains(candidate); ++number)
            candidate = name + u" (Mine) "_s + QString::number(number);
        custom.insert(candidate, moved);
        if (store.contains(conversionPresetKey) && store.stringValue(conversionPresetKey) == name)
            store.setValue(conversionPresetKey, candidate);
        renamed = true;
    }

    // Saved once after all renames, so listeners get at most one announcement per migration.
    if (renamed) saveCustomPresets(custom, store);
}

}  // namespace PresetManager
