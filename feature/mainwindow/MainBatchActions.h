#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <optional>

#include "batch/ProcessingTask.h"
#include "settings/ConversionSettings.h"
#include "trace/records/ExportProfile.h"

class AsyncImageProcessingQueue;
class ExportCoordinator;
class ExportPanels;
class SettingsStore;

// The main window's actions on many results: re-vectorize one or all with
// the current settings, re-optimize one, export all finished results into
// a folder. Batch-wide actions take the completed tasks and silently do
// nothing without any.
//
// Threading: GUI thread only; the futures finish there.
class MainBatchActions final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The settings new work gets (the main window's current settings).
        std::function<ConversionSettings()> currentPresetSettings;
        // Withdraws the re-vectorize offer.
        std::function<void()> clearPendingSettingsChange;
        // Default: SoundManager's upload sound (it checks the setting).
        std::function<void()> playUploadSound;
    };

    // `panels` nullptr: ExportPanels::shared() at each export.
    MainBatchActions(AsyncImageProcessingQueue& queue, ExportCoordinator& coordinator, SettingsStore& store,
                     Hooks hooks, ExportPanels* panels = nullptr, QObject* parent = nullptr);

    void reprocess(const ProcessingTaskPtr& task);
    void reprocessAll();
    QFuture<void> reoptimize(const ProcessingTaskPtr& task);
    // Asks for a folder (and profile) for the tasks completed now, then
    // exports those; nothing while an export runs.
    QFuture<void> exportAll(std::optional<ExportProfile> profile = std::nullopt);

    // Whether the window offers its export command (a completed task exists).
    bool canExport() const;

signals:
    void canExportChanged(bool canExport);

private:
    ConversionSettings currentSettings() const;
    QString presetName() const;
    void playUploadSound() const;

    AsyncImageProcessingQueue& m_queue;
    ExportCoordinator& m_coordinator;
    SettingsStore& m_store;
    Hooks m_hooks;
    ExportPanels* m_panels = nullptr;
    bool m_canExport = false;
};
