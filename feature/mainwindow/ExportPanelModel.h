#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "mainwindow/ExportPanels.h"
#include "trace/records/ExportProfile.h"

class SettingsStore;

// The profile picker of one export panel run, and the texts and name rules
// of both panels and of the export progress sheet. The profile last
// confirmed in a panel is kept under "exportProfile".
//
// Threading: GUI thread only.
class ExportPanelModel final : public QObject {
    Q_OBJECT

public:
    static inline const QString folderPrompt = QStringLiteral("Export");
    static inline const QString filePrompt = QStringLiteral("Save");
    static inline const QString fileMessage = QStringLiteral("Choose where to save the SVG");
    static inline const QString pickerLabel = QStringLiteral("Export as:");
    static inline const QString pickerAccessibleName = QStringLiteral("Export as");

    // Starts at `profile`, else at the stored profile of `store`.
    explicit ExportPanelModel(std::optional<ExportProfile> profile, const SettingsStore& store,
                              QObject* parent = nullptr);

    ExportProfile profile() const { return m_profile; }
    // A different profile notifies, then calls `onChange`; the same one does
    // nothing at all.
    void setProfile(ExportProfile profile);
    std::function<void(ExportProfile)> onChange;

    // The description shown under the picker.
    QString description() const { return m_profile.description(); }

    // The stored profile; standard when absent or unrecognised.
    static ExportProfile storedExportProfile(const SettingsStore& store);
    static void storeExportProfile(SettingsStore& store, ExportProfile profile);

    // How a panel run ends: chosen (and the profile stored) only when the
    // user confirmed and a path is known.
    ExportPanelOutcome finish(SettingsStore& store, bool accepted, const QString& path) const;

    // "Choose a folder for the exported SVG" or "... for the N exported SVGs".
    static QString folderMessage(int count);

    // The save panel's names: the suggested name without a profile suffix
    // (the base), the name the field starts with, and the name after the
    // profile changed (none: leave what the user typed).
    static QString baseFileName(const QString& suggestedName);
    static QString fileNameFor(const QString& base, ExportProfile profile);
    static std::optional<QString> renamedFileName(const QString& current, const QString& base,
                                                  ExportProfile profile);

    // The progress sheet: its title and its "n of total" count.
    static QString exportProgressTitle(ExportProfile profile, int total);
    static QString progressCountText(int completed, int total);

signals:
    void profileChanged();

private:
    ExportProfile m_profile = ExportProfile::standard;
};
