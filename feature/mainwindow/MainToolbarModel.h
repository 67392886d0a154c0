#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "settings/CustomPresets.h"

class AsyncImageProcessingQueue;
class ExportCoordinator;
class SettingsStore;

// The main window's toolbar: the preset and optimization menus, the colour
// reduction toggle, the batch progress bar and the five batch buttons. It
// keeps nothing of its own: it reads the stored settings, the queue's
// counters, the running export and the main window's state handed to it
// (custom presets, the pending re-vectorize offer), and writes stored
// settings or calls the main window's actions.
//
// Threading: GUI thread only.
class MainToolbarModel final : public QObject {
    Q_OBJECT

public:
    struct MenuItem {
        QString label;
        QString value;
        bool operator==(const MenuItem&) const = default;
    };

    // What the buttons do beyond the stored settings; unset hooks do nothing.
    struct Actions {
        std::function<void()> reprocessAll;
        std::function<void()> exportAll;
        std::function<void()> addImages;
        // Default: WindowRouter::openSettings with no tab.
        std::function<void()> openSettings;
        // Clear all's resets of the main window's state.
        std::function<void()> clearSelection;
        std::function<void()> clearPendingSettingsChange;
        // Default: URLExpander::cleanup of the ZIP folder.
        std::function<void()> cleanupExtractedArchives;
        // Stops the intakes being expanded.
        std::function<void()> cancelExpansion;
    };

    static inline const QString presetHelp = QStringLiteral("Tracing preset");
    static inline const QString optimizationHelp = QStringLiteral("How hard to optimize the produced SVG");
    static inline const QString optimizationAccessibleName = QStringLiteral("SVG optimization");
    static inline const QString quantizeTitle = QStringLiteral("Quantize");
    static inline const QString quantizeAccessibleName = QStringLiteral("Reduce colors before tracing");
    static inline const QString progressHelp = QStringLiteral("Batch progress");
    static inline const QString reprocessAccessibleName = QStringLiteral("Re-vectorize all images");
    static inline const QString exportAccessibleName = QStringLiteral("Export all results");
    static inline const QString addAccessibleName = QStringLiteral("Add images");
    static inline const QString clearHelp = QStringLiteral("Clear all images");
    static inline const QString settingsAccessibleName = QStringLiteral("Settings");
    static inline const QString expansionHelp = QStringLiteral("Adding files…");
    static inline const QString cancelExpansionTitle = QStringLiteral("Cancel");
    static inline const QString cancelExpansionHelp = QStringLiteral("Stop adding these files");

    MainToolbarModel(AsyncImageProcessingQueue& queue, ExportCoordinator& coordinator, SettingsStore& store,
                     QObject* parent = nullptr);

    void setActions(Actions actions);

    // The main window's state.
    void setCustomPresets(const CustomPresetMap& presets);
    void setHasPendingSettingsChange(bool pending);
    bool hasPendingSettingsChange() const { return m_pending; }

    // Preset menu: built-in and custom names in plain string order, the
    // advanced-only ones only in advanced mode or when selected.
    QStringList presetMenuEntries() const;
    // The entry of the stored preset; -1 when none matches.
    int selectedPresetIndex() const;
    void selectPreset(const QString& name);

    // Optimization menu: Off, then the three levels.
    static const QList<MenuItem>& optimizationItems();
    int selectedOptimizationIndex() const;
    void selectOptimization(const QString& value);

    bool isQuantizeOn() const;
    void setQuantizeOn(bool on);
    QString quantizeHelp() const;

    // The bar shows while tasks exist and not all have finished.
    bool showsProgress() const;
    double batchProgressFraction() const;

    // Folders and archives being expanded: their own bar (0 to 1) and a
    // Cancel button take the batch bar's place meanwhile.
    void setExpansion(bool expanding, double fraction);
    bool showsExpansion() const { return m_expanding; }
    double expansionFraction() const { return m_expansionFraction; }
    void cancelExpansion();

    bool canReprocessAll() const;
    bool canExportAll() const;
    bool canClearAll() const;
    // The re-vectorize offer: a tinted icon and another help text.
    bool isReprocessTinted() const { return m_pending; }
    QString reprocessHelp() const;
    static QString exportHelp();
    static QString addHelp();
    static QString settingsHelp();

    void reprocessAll();
    void exportAll();
    void addImages();
    // Cancels and empties the batch, empties the selection, withdraws the
    // offer, stops intakes still being expanded and removes the extracted
    // archives; no confirmation.
    void clearAll();
    void openSettings();

signals:
    // Something the toolbar shows may have changed.
    void changed();

private:
    AsyncImageProcessingQueue& m_queue;
    ExportCoordinator& m_coordinator;
    SettingsStore& m_store;
    Actions m_actions;
    CustomPresetMap m_customPresets;
    bool m_pending = false;
    bool m_expanding = false;
    double m_expansionFraction = 0.0;
};
