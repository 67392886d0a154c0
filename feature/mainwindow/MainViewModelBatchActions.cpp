// MainViewModel's actions on many results, kept apart from its intake and
// start-up: they hand finished results back to the queue or the exporter.
#include "batch/ExportCoordinator.h"
#include "mainwindow/MainBatchActions.h"
#include "mainwindow/MainViewModel.h"

// Builds the MainBatchActions object and forwards every action on finished results to it.
// setExportServices replaces the object, so a reference from batchActions() must not be kept
// across that call. An action asked for before any set-up builds it on demand with the shared
// coordinator and no panels. The hooks capture this view model.
void MainViewModel::setExportServices(ExportCoordinator& coordinator, ExportPanels* panels) {
    delete m_batchActions;
    MainBatchActions::Hooks hooks;
    hooks.currentPresetSettings = [this] { return currentPresetSettings(); };
    hooks.clearPendingSettingsChange = [this] { setHasPendingSettingsChange(false); };
    hooks.playUploadSound = [this] {
        // Looked up when the sound is due, so a service set after this call is used too.
        if (m_services.playUploadSound) m_services.playUploadSound();
    };
    m_batchActions = new MainBatchActions(m_queue, coordinator, m_store, std::move(hooks), panels, this);
}

MainBatchActions& MainViewModel::batchActions() {
    if (!m_batchActions) setExportServices(ExportCoordinator::shared(), nullptr);
    return *m_batchActions;
}

void MainViewModel::reprocess(const ProcessingTaskPtr& task) {
    batchActions().reprocess(task);
}

void MainViewModel::reprocessAll() {
    batchActions().reprocessAll();
}

QFuture<void> MainViewModel::reoptimize(const ProcessingTaskPtr& task) {
    return batchActions().reoptimize(task);
}

QFuture<void> MainViewModel::exportAll(std::optional<ExportProfile> profile) {
    return batchActions().exportAll(profile);
}
