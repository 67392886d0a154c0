#pragma once

#include <QString>

#include "shell/SettingsStore.h"
#include "shell/SettingsTab.h"

// One stored setting: its key and the default the Settings window assumes
// while it is absent. Readers elsewhere may assume another default for the
// same key (the batch queue reads an absent "saveLocation" as "downloads");
// they pass their own to the store. Reading never writes.
template <typename T>
struct StoredSetting {
    QString key;
    T defaultValue;

    T read(const SettingsStore& store) const;
    void write(SettingsStore& store, const T& value) const { store.setValue(key, value); }
};

template <>
inline bool StoredSetting<bool>::read(const SettingsStore& store) const {
    return store.boolValue(key, defaultValue);
}
template <>
inline qint64 StoredSetting<qint64>::read(const SettingsStore& store) const {
    return store.intValue(key, defaultValue);
}
template <>
inline double StoredSetting<double>::read(const SettingsStore& store) const {
    return store.doubleValue(key, defaultValue);
}
template <>
inline QString StoredSetting<QString>::read(const SettingsStore& store) const {
    return store.stringValue(key, defaultValue);
}

// The application's stored settings that no other header declares, with the
// Settings window's defaults. The optimizer keys live in
// SVGOptimizationSettings::DefaultsKey, the preset keys in PresetManager.
namespace StoredSettings {

inline const StoredSetting<QString> settingsSelectedTab{SettingsTabs::selectedTabKey,
                                                        SettingsTabs::rawValue(SettingsTab::general)};
inline const StoredSetting<bool> interfaceSounds{QStringLiteral("interfaceSounds"), false};
inline const StoredSetting<bool> exportCompletedSound{QStringLiteral("exportCompletedSound"), false};
inline const StoredSetting<QString> dockIcon{QStringLiteral("dockIcon"), QStringLiteral("default")};
inline const StoredSetting<bool> autoSaveEnabled{QStringLiteral("autoSaveEnabled"), true};
inline const StoredSetting<QString> saveLocation{QStringLiteral("saveLocation"), QStringLiteral("custom")};
inline const StoredSetting<QString> customSavePath{QStringLiteral("customSavePath"), QString()};
inline const StoredSetting<bool> autoOptimizeEnabled{QStringLiteral("autoOptimizeEnabled"), true};
inline const StoredSetting<qint64> maxConcurrentOperations{QStringLiteral("maxConcurrentOperations"), 4};
inline const StoredSetting<bool> showInMenuBar{QStringLiteral("showInMenuBar"), true};
inline const StoredSetting<bool> hideFromDock{QStringLiteral("hideFromDock"), false};
inline const StoredSetting<bool> suppressInstallLocationNotice{
    QStringLiteral("suppressInstallLocationNotice"), false};
inline const StoredSetting<QString> filenameTemplate{QStringLiteral("filenameTemplate"),
                                                     QStringLiteral("{name}")};
inline const StoredSetting<bool> useCustomFilenameTemplate{QStringLiteral("useCustomFilenameTemplate"),
                                                           false};
inline const StoredSetting<bool> quantizeColorsEnabled{QStringLiteral("quantizeColorsEnabled"), false};
inline const StoredSetting<qint64> quantizeColorCount{QStringLiteral("quantizeColorCount"), 192};
inline const StoredSetting<bool> suppressSuitabilityWarning{QStringLiteral("suppressSuitabilityWarning"),
                                                            false};

inline const StoredSetting<bool> previewInspectorVisible{QStringLiteral("previewInspectorVisible"), false};
inline const StoredSetting<QString> previewInspectorTab{QStringLiteral("previewInspectorTab"),
                                                        QStringLiteral("trace")};
inline const StoredSetting<bool> previewInspectorAdvancedCurves{
    QStringLiteral("previewInspectorAdvancedCurves"), false};
inline const StoredSetting<bool> hasSeenAlongsideExplanation{QStringLiteral("hasSeenAlongsideExplanation"),
                                                             false};
inline const StoredSetting<QString> exportProfile{QStringLiteral("exportProfile"),
                                                  QStringLiteral("standard")};
// "customFolderURL" is SecurityScopedBookmarkManager::customFolderURLKey.
inline const StoredSetting<QString> customFolderURL{QStringLiteral("customFolderURL"), QString()};
inline const StoredSetting<bool> useSubprocessTracer{QStringLiteral("useSubprocessTracer"), false};
// The memory all traces together may take, in MiB; absent (or below 1): what
// the system can spare when tracing starts (TraceMemoryBudget).
inline const StoredSetting<qint64> maxTraceMemoryMB{QStringLiteral("maxTraceMemoryMB"), 0};

}  // namespace StoredSettings
