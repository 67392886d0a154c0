#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "settings/ConversionSettings.h"

class SettingsStore;
class SettingsWindowModel;

// The Presets tab: the preset of new conversions, the built-in presets, the
// advanced-presets switch and the user's own presets (rename, duplicate,
// delete). Every change of the user presets re-reads the store, changes the
// map, saves it whole and then shows the saved map.
//
// Threading: GUI thread.
class PresetsTabModel final : public QObject {
    Q_OBJECT

public:
    PresetsTabModel(SettingsStore& store, SettingsWindowModel& window, QObject* parent = nullptr);

    QString selectedPreset() const;
    void setSelectedPreset(const QString& name);
    bool advancedMode() const;
    void setAdvancedMode(bool on);

    // Built-in names (catalogue order), then the user's, then the stored
    // selection when it is none of those.
    QStringList presetOptionRows() const;
    // The user's preset names in code-point order.
    QStringList sortedCustomPresetNames() const;
    static QString presetSummary(const ConversionSettings& settings);
    // The settings shown for a user preset (the defaults when it is missing).
    ConversionSettings customSettings(const QString& name) const;

    std::optional<QString> renamingPreset() const { return m_renamingPreset; }
    QString draftName() const { return m_draftName; }
    void setDraftName(const QString& text);
    void startRename(const QString& name);
    void cancelRename();
    bool canCommitRename() const;
    void commitRename();

    QString uniquePresetName(const QString& base) const;
    void duplicatePreset(const QString& name, const ConversionSettings& settings);

    std::optional<QString> presetToDelete() const { return m_presetToDelete; }
    void askToDelete(const QString& name);
    void cancelDelete();
    void confirmDelete();
    void deletePreset(const QString& name);
    static QString deleteMessage(const QString& name);

    // Texts of the tab (DESIGN replacements applied).
    static QString defaultPresetFooter();

signals:
    void changed();

private:
    bool isBuiltInName(const QString& name) const;
    void saveMap(const QMap<QString, ConversionSettings>& map);

    SettingsStore& m_store;
    SettingsWindowModel& m_window;
    std::optional<QString> m_renamingPreset;
    QString m_draftName;
    std::optional<QString> m_presetToDelete;
    bool m_lastAdvancedMode = false;
};
