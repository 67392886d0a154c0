/*
 * Keeps the preset selection and the user's own presets consistent while they are renamed,
 * duplicated, deleted or hidden. Edits to the user's presets start from a map freshly loaded from
 * the store and end in saveMap(), which saves it and hands it to the window model; that model's
 * signal then comes back as changed(). The selection is stored by name, so an edit that takes a
 * name away must also move the selection. A rename and a delete are both two-step: the pending
 * name sits in an optional until it is committed or cancelled, and changed() tells views to read
 * everything again.
 */
#include "settingswindow/PresetsTabModel.h"

#include <QKeySequence>
#include <algorithm>

#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "settingswindow/SettingsWindowModel.h"
#include "shell/SettingsStore.h"

namespace {

// Used both when no selection is stored and when the selected preset is deleted or hidden.
const QString kBalanced = QStringLiteral("Balanced");

// QString's own order compares UTF-16 units, where U+1F600 starts with the surrogate D83D and
// sorts before U+FF5E. Comparing whole code points puts U+FF5E first.
bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

PresetsTabModel::PresetsTabModel(SettingsStore& store, SettingsWindowModel& window, QObject* parent)
    : QObject(parent), m_store(store), m_window(window) {
    // Seeded here because the handler acts only on a change from on to off. Left at false, the
    // first switch-off after a start with advanced mode on would be missed.
    m_lastAdvancedMode = advancedMode();
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == PresetManager::advancedModeKey) {
            const bool now = advancedMode();
            // Hiding the advanced presets moves an advanced-only selection to
            // Balanced; the store signals every write, so act on real changes.
            if (m_lastAdvancedMode && !now) {
                const auto preset = PresetManager::preset(selectedPreset());
                // This write calls the handler again, but with the selection key, so the
                // advanced-mode branch does not recurse. A name PresetManager does not know, such
                // as a user preset, is left selected.
                if (preset && preset->advancedOnly) setSelectedPreset(kBalanced);
            }
            m_lastAdvancedMode = now;
        }
        if (key == PresetManager::advancedModeKey || key == PresetManager::conversionPresetKey)
            emit changed();
    });
    connect(&m_window, &SettingsWindowModel::customPresetsChanged, this, &PresetsTabModel::changed);
}

QString PresetsTabModel::selectedPreset() const {
    return m_store.stringValue(PresetManager::conversionPresetKey, kBalanced);
}

void PresetsTabModel::setSelectedPreset(const QString& name) {
    m_store.setValue(PresetManager::conversionPresetKey, name);
}

bool PresetsTabModel::advancedMode() const {
    return m_store.boolValue(PresetManager::advancedModeKey, false);
}
void PresetsTabModel::setAdvancedMode(bool on) {
    m_store.setValue(PresetManager::advancedModeKey, on);
}

QStringList PresetsTabModel::presetOptionRows() const {
    QStringList rows;
    for (const PresetMetadata& preset : PresetManager::presets(advancedMode())) rows << preset.name;
    rows << sortedCustomPresetNames();
    const QString selected = selectedPreset();
    // Without this a stored name that is neither listed nor the user's, such as one written by
    // another writer, would have no row to show as selected.
    if (!rows.contains(selected)) rows << selected;
    return rows;
}

QStringList PresetsTabModel::sortedCustomPresetNames() const {
    QStringList names = m_window.customPresets().keys();
    std::sort(names.begin(), names.end(), codePointLess);
    return names;
}

QString PresetsTabModel::presetSummary(const ConversionSettings& s) {
    using C = ConversionSettings;
    QStringList parts;
    // The colour parts are left out for black and white. A colour preset with stacked layers,
    // precision 6, no colour limit, no gradients and speckle 4 reads "Color · Stacked · 6-bit ·
    // speckle 4".
    if (s.clustering == C::Clustering::blackAndWhite) {
        parts << QStringLiteral("Black & White");
    } else {
        parts << (s.clustering == C::Clustering::watershed ? QStringLiteral("Watershed")
                                                           : QStringLiteral("Color"));
        parts << (s.hierarchicalMode == C::HierarchicalMode::cutout ? QStringLiteral("Cutout")
                                                                    : QStringLiteral("Stacked"));
        parts << QString::number(s.colorPrecision) + QStringLiteral("-bit");
        if (s.maxColors >= 1) parts << QString::number(s.maxColors) + QStringLiteral(" colors");
        if (s.fitGradients) parts << QStringLiteral("gradients");
    }
    if (s.outputStyle == C::OutputStyle::strokeEdges) parts << QStringLiteral("outlines");
    parts << QStringLiteral("speckle ") + QString::number(s.filterSpeckle);
    return parts.join(QString::fromUtf8(" \u00B7 "));
}

ConversionSettings PresetsTabModel::customSettings(const QString& name) const {
    const auto& map = m_window.customPresets();
    const auto it = map.constFind(name);
    return it != map.constEnd() ? *it : ConversionSettings::defaults();
}

void PresetsTabModel::setDraftName(const QString& text) {
    // Unchanged text emits nothing, so a view that writes its text back on changed() does not
    // loop.
    if (m_draftName == text) return;
    m_draftName = text;
    emit changed();
}

void PresetsTabModel::startRename(const QString& name) {
    // The draft starts as the current name, so committing without an edit ends as a plain cancel.
    m_draftName = name;
    m_renamingPreset = name;
    emit changed();
}

void PresetsTabModel::cancelRename() {
    m_renamingPreset.reset();
    emit changed();
}

bool PresetsTabModel::isBuiltInName(const QString& name) const {
    return ConversionSettings::presetsByName().contains(name);
}

bool PresetsTabModel::canCommitRename() const {
    // commitRename() trims the draft in the same way, so the name checked is the name stored.
    const QString t = m_draftName.trimmed();
    if (t.isEmpty()) return false;
    // Legacy names too: the launch migration would silently move a preset
    // named "Simplistic" onto "Logo".
    if (isBuiltInName(t) || PresetManager::preset(t)) return false;
    // The preset being renamed is itself in the map, so its own name has to be accepted before the
    // duplicate check below.
    if (m_renamingPreset && t == *m_renamingPreset) return true;
    return !m_window.customPresets().contains(t);
}

void PresetsTabModel::commitRename() {
    if (!m_renamingPreset) return;
    if (!canCommitRename()) return;
    const QString oldName = *m_renamingPreset;
    const QString t = m_draftName.trimmed();
    const auto& current = m_window.customPresets();
    // Also ends the rename when the preset has vanished meanwhile, for example after a reload of
    // the presets, since there are no settings left to carry over.
    if (t == oldName || !current.contains(oldName)) {
        cancelRename();
        return;
    }
    const ConversionSettings settings = *current.constFind(oldName);
    // Loaded again from the store so that presets saved there since the window's last reload are
    // not dropped when the whole map is written back.
    CustomPresetMap map = loadCustomPresets(m_store);
    map.remove(oldName);
    map.insert(t, settings);
    saveMap(map);
    // Follows the rename only after the map is saved, so listeners told of the new selection
    // already find that name among the user's presets.
    if (selectedPreset() == oldName) setSelectedPreset(t);
    m_renamingPreset.reset();
    emit changed();
}

QString PresetsTabModel::uniquePresetName(const QString& base) const {
    const auto taken = [this](const QString& name) {
        return m_window.customPresets().contains(name) || isBuiltInName(name);
    };
    if (!taken(base)) return base;
    // Numbering starts at 2: if "Logo Copy" is taken, "Logo Copy 2" is tried, then "Logo Copy 3".
    // The taken names are finite, so the loop ends.
    for (int counter = 2;; ++counter) {
        const QString candidate = base + u' ' + QString::number(counter);
        if (!taken(candidate)) return candidate;
    }
}

void PresetsTabModel::duplicatePreset(const QString& name, const ConversionSettings& settings) {
    const QString newName = uniquePresetName(name + QStringLiteral(" Copy"));
    CustomPresetMap map = loadCustomPresets(m_store);
    map.insert(newName, settings);
    saveMap(map);
    // Comes after saveMap(), because commitRename() gives up on a name that is missing from the
    // window's map.
    startRename(newName);
}

void PresetsTabModel::askToDelete(const QString& name) {
    m_presetToDelete = name;
    emit changed();
}

void PresetsTabModel::cancelDelete() {
    m_presetToDelete.reset();
    emit changed();
}

void PresetsTabModel::confirmDelete() {
    // deletePreset() gets a reference to the text inside the optional, so the optional is reset
    // only after the call returns.
    if (m_presetToDelete) deletePreset(*m_presetToDelete);
    m_presetToDelete.reset();
    emit changed();
}

void PresetsTabModel::deletePreset(const QString& name) {
    CustomPresetMap map = loadCustomPresets(m_store);
    map.remove(name);
    saveMap(map);
    // Runs even if the map had no such name, so a selection pointing at a missing preset also
    // moves to Balanced.
    if (selectedPreset() == name) setSelectedPreset(kBalanced);
}

QString PresetsTabModel::deleteMessage(const QString& name) {
    return u'"' + name + QStringLiteral("\" will be removed. This can't be undone.");
}

QString PresetsTabModel::defaultPresetFooter() {
    const QString shortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I).toString(QKeySequence::NativeText);
    return QStringLiteral(
               "Every image dropped on Plumet starts here. To try something else on one image, open its "
               "preview "
               "and use the inspector (%1).")
        .arg(shortcut);
}

void PresetsTabModel::saveMap(const QMap<QString, ConversionSettings>& map) {
    // Saved before the window is told, because setCustomPresets() signals at once and a listener
    // may read the store.
    saveCustomPresets(map, m_store);
    m_window.setCustomPresets(map);
}
