/*
 * Holds what the settings tabs share: the selected tab, stored as a tag rather than an index, and
 * a working copy of the user's presets. Writes to the store come back through its changed signal,
 * which is reduced to real tab changes. The preset copy is replaced on each appearance, on the
 * application-wide update event, or by a caller that has already saved its map.
 */
#include "settingswindow/SettingsWindowModel.h"

#include "settings/ConversionSettings.h"
#include "settings/SVGOptimizationSettings.h"
#include "settingswindow/OptimizerTabModel.h"
#include "shell/AppEvents.h"
#include "shell/SettingsStore.h"
#include "shell/SettingsTab.h"
#include "shell/StoredSettings.h"

const QStringList& SettingsWindowModel::tabTags() {
    static const QStringList tags = [] {
        QStringList raw;
        for (SettingsTab tab : SettingsTabs::allCases()) raw.append(SettingsTabs::rawValue(tab));
        return raw;
    }();
    return tags;
}

int SettingsWindowModel::tabHeight(int index) {
    // One height per entry of tabTags(), in the same order; a new tab needs an entry here and a
    // higher bound below.
    static constexpr int heights[] = {620, 620, 620, 480, 520};
    return index >= 0 && index < 5 ? heights[index] : heights[0];
}

SettingsWindowModel::SettingsWindowModel(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
    m_lastTabIndex = selectedTabIndex();
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key != StoredSettings::settingsSelectedTab.key) return;
        // The store signals every write; tell only of a real change of tab.
        const int index = selectedTabIndex();
        // Compares indexes, not tags: going from the first tab to an unknown tag stays at 0 and
        // emits nothing.
        if (index == m_lastTabIndex) return;
        m_lastTabIndex = index;
        emit selectedTabChanged(index);
    });
    connect(&AppEvents::shared(), &AppEvents::customPresetsUpdated, this,
            &SettingsWindowModel::reloadCustomPresets);
}

int SettingsWindowModel::selectedTabIndex() const {
    const int index = tabTags().indexOf(StoredSettings::settingsSelectedTab.read(m_store));
    return index < 0 ? 0 : index;
}

void SettingsWindowModel::selectTab(int index) {
    if (index < 0 || index >= tabTags().size()) return;
    const QString& tag = tabTags().at(index);
    // Presence is tested too, so a value read() supplies for an absent key does not count as
    // stored.
    if (m_store.contains(StoredSettings::settingsSelectedTab.key) &&
        StoredSettings::settingsSelectedTab.read(m_store) == tag)
        return;
    StoredSettings::settingsSelectedTab.write(m_store, tag);
}

void SettingsWindowModel::prepareOnAppear() {
    const qint64 count = StoredSettings::quantizeColorCount.read(m_store);
    StoredSettings::quantizeColorCount.write(m_store, ConversionSettings::normalizedColorCount(count, 192));

    reloadCustomPresets();

    bool anyOptionStored = false;
    for (const QString& key : SVGOptimizationSettings::optionKeys()) {
        if (m_store.contains(key)) {
            anyOptionStored = true;
            break;
        }
    }
    // One stored option is enough to skip seeding, which keeps the user's own adjustments from
    // being overwritten.
    if (!anyOptionStored) {
        OptimizerTabModel::applyOptimizationPreset(
            m_store,
            m_store.stringValue(SVGOptimizationSettings::DefaultsKey::preset, QStringLiteral("balanced")));
    }

    if (m_store.contains(StoredSettings::customFolderURL.key)) {
        const QVariant path = m_store.value(StoredSettings::customFolderURL.key);
        // A value without a scalar text form leaves the existing save path alone.
        if (const auto text = SettingsStore::scalarText(path))
            StoredSettings::customSavePath.write(m_store, *text);
    }
}

void SettingsWindowModel::setCustomPresets(const CustomPresetMap& presets) {
    // Assigned before the signal so listeners read the new map. Nothing is saved here.
    m_customPresets = presets;
    emit customPresetsChanged();
}

void SettingsWindowModel::reloadCustomPresets() {
    setCustomPresets(loadCustomPresets(m_store));
}
