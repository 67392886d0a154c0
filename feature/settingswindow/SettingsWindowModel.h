#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "settings/CustomPresets.h"

class SettingsStore;

// The Settings window around its tabs: which tab shows (kept in
// "settingsSelectedTab", so the router can switch an open window), the work
// done each time the window shows, and the working copy of the user's presets.
//
// Threading: GUI thread.
class SettingsWindowModel final : public QObject {
    Q_OBJECT

public:
    // The tabs' tags in order; they are the stored values of the selection.
    static const QStringList& tabTags();
    static int tabHeight(int index);
    static constexpr int minimumWidth = 560;
    static constexpr int idealWidth = 600;
    static constexpr int maximumWidth = 660;

    explicit SettingsWindowModel(SettingsStore& store, QObject* parent = nullptr);

    // The tab to show: the stored tag's index, General (0) for a tag that is
    // none of the five (which stays stored).
    int selectedTabIndex() const;
    // Stores the tag of `index`; writes nothing when it is already stored.
    void selectTab(int index);

    // Runs each time the window shows: normalises and stores the palette size,
    // reloads the user presets, seeds the optimizer option keys from the
    // stored preset when none of them is stored, and copies the custom
    // folder's path into "customSavePath".
    void prepareOnAppear();

    const CustomPresetMap& customPresets() const { return m_customPresets; }
    void setCustomPresets(const CustomPresetMap& presets);

signals:
    void selectedTabChanged(int index);
    void customPresetsChanged();

private:
    void reloadCustomPresets();

    SettingsStore& m_store;
    CustomPresetMap m_customPresets;
    int m_lastTabIndex = -1;
};
