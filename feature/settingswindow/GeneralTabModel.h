#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CustomFolderService;
class SettingsStore;

// The General tab: application-wide options, each control writing its key at
// once. Only the save-location picker and the folder button do more: they
// work with the custom save folder of the bookmarks.
//
// Threading: GUI thread.
class GeneralTabModel final : public QObject {
    Q_OBJECT

public:
    // The tab's on/off options. Two are inverted: on while their key is false.
    enum class Toggle {
        interfaceSounds,
        exportCompletedSound,
        showInMenuBar,
        hideFromDock,
        installReminder,  // inverted suppressInstallLocationNotice
        autoSave,
        useCustomFilenameTemplate,
        autoOptimize,
        warnBeforePhotographs,  // inverted suppressSuitabilityWarning
        quantizeColors,
    };

    // Told true when a choice of the custom folder opens the folder panel,
    // false once the panel has answered (the navigator's flag).
    using ChoosingNotice = std::function<void(bool choosing)>;

    GeneralTabModel(SettingsStore& store, CustomFolderService& folders, ChoosingNotice noteChoosing,
                    QObject* parent = nullptr);

    static QString toggleLabel(Toggle toggle);
    bool isOn(Toggle toggle) const;
    void setOn(Toggle toggle, bool on);
    // "Hide from the taskbar" only while the tray icon is on; the save-location
    // picker only while auto-save is on; the palette stepper only while colours
    // are reduced.
    bool isEnabled(Toggle toggle) const;
    bool isSaveLocationEnabled() const;
    bool isPaletteEnabled() const;

    // Save location: "custom", "alongside", "ask".
    static const QStringList& saveLocationTitles();
    static const QStringList& saveLocationValues();
    // The stored value's index, -1 for a value none of the three holds.
    int saveLocationIndex() const;
    void setSaveLocation(const QString& value);
    bool showsFolderRow() const;
    // The folder automatic saving writes to (empty: none chosen). Only a
    // choice in the folder panel changes it.
    QString customFolder() const;
    // "Choose…": the folder panel; a chosen folder's path goes into
    // "customSavePath" and raises the navigator's flag.
    void chooseFolder();

    // While the tab shows, a change of the stored save location runs the
    // save-location rule (not when the tab is first drawn).
    void setShown(bool shown);

    QString filenameTemplate() const;
    void setFilenameTemplate(const QString& text);
    bool showsTemplateRows() const;
    QString filenameTemplatePreview(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString fileNamesFooter() const;
    // The preview of a template with sample values, tokens replaced in order.
    static QString filenameTemplatePreview(const QString& templateText, const QString& preset,
                                           const QString& optimizer, const QDateTime& now);

    qint64 paletteCount() const;
    // One stepper step (+1 or -1 times 16), normalised; nothing past 16 or 256.
    void stepPalette(int direction);

    qint64 concurrentOperations() const;
    // The slider's value, truncated toward zero.
    void setConcurrentOperations(double sliderValue);

    struct Section {
        QString header;
        QString footer;
    };
    // Headers and fixed footers of the eight sections, in order.
    static const QList<Section>& sections();

signals:
    // A key the tab shows changed (any writer).
    void changed();

private:
    void saveLocationChanged(const QString& value, const QString& previous);
    // `undo`: the save location to go back to when no folder is chosen.
    void chooseFolder(const std::optional<QString>& undo);

    SettingsStore& m_store;
    CustomFolderService& m_folders;
    ChoosingNotice m_noteChoosing;
    bool m_shown = false;
    QString m_lastSaveLocation;
};
