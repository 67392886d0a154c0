/*
 * Turns the window's batch commands into calls on the queue and the export coordinator. Settings
 * are read at the moment of each command, from the hook if set, and the preset name comes from the
 * store. An export takes its list of completed tasks first, then waits for the folder panel, and
 * hands that same list to the coordinator once a folder is confirmed.
 */
#include "mainwindow/MainBatchActions.h"

#include <QPointer>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ExportCoordinator.h"
#include "mainwindow/ExportPanels.h"
#include "settings/PresetManager.h"
#include "shell/GuiContinuation.h"
#include "shell/SettingsStore.h"
#include "shell/SoundManager.h"

using namespace Qt::StringLiterals;

MainBatchActions::MainBatchActions(AsyncImageProcessingQueue& queue, ExportCoordinator& coordinator,
                                   SettingsStore& store, Hooks hooks, ExportPanels* panels, QObject* parent)
    : QObject(parent),
      m_queue(queue),
      m_coordinator(coordinator),
      m_store(store),
      m_hooks(std::move(hooks)),
      m_panels(panels),
      m_canExport(queue.completedCount() >= 1) {
    // Only a crossing between none and some is announced: a count going 0 to 1 emits true, 1 to 2
    // emits nothing, and 2 to 0 emits false.
    connect(&queue, &AsyncImageProcessingQueue::completedCountChanged, this, [this] {
        const bool can = canExport();
        if (can == m_canExport) return;
        m_canExport = can;
        emit canExportChanged(can);
    });
}

bool MainBatchActions::canExport() const {
    return m_queue.completedCount() >= 1;
}

ConversionSettings MainBatchActions::currentSettings() const {
    return m_hooks.currentPresetSettings ? m_hooks.currentPresetSettings() : ConversionSettings::defaults();
}

QString MainBatchActions::presetName() const {
    return m_store.stringValue(PresetManager::conversionPresetKey, u"Balanced"_s);
}

void MainBatchActions::playUploadSound() const {
    if (m_hooks.playUploadSound)
        m_hooks.playUploadSound();
    else
        SoundManager::shared().playUploadSound();
}

void MainBatchActions::reprocess(const ProcessingTaskPtr& task) {
    if (!task) return;
    playUploadSound();
    m_queue.reprocess(QList<ProcessingTaskPtr>{task}, currentSettings(), presetName());
}

void MainBatchActions::reprocessAll() {
    const QList<ProcessingTaskPtr> completed = ProcessingTasks::completed(m_queue.tasks());
    // With nothing completed there is no sound, and a pending settings offer stays as it is.
    if (completed.isEmpty()) return;
    playUploadSound();
    m_queue.reprocess(completed, currentSettings(), presetName());
    if (m_hooks.clearPendingSettingsChange) m_hooks.clearPendingSettingsChange();
}

QFuture<void> MainBatchActions::reoptimize(const ProcessingTaskPtr& task) {
    if (!task) return QtFuture::makeReadyFuture();
    return m_queue.reoptimize(task);
}

QFuture<void> MainBatchActions::exportAll(std::optional<ExportProfile> profile) {
    const QList<ProcessingTaskPtr> completed = ProcessingTasks::completed(m_queue.tasks());
    // A running export is ruled out before the panel opens, so the user is not asked for a folder
    // in vain.
    if (completed.isEmpty() || m_coordinator.progress()) return QtFuture::makeReadyFuture();
    ExportPanels* panels = m_panels ? m_panels : ExportPanels::shared();
    if (!panels) return QtFuture::makeReadyFuture();
    // The coordinator may be destroyed while the panel is open; the guarded pointer then reads
    // null and the answer is dropped.
    QPointer<ExportCoordinator> coordinator(&m_coordinator);
    return panels
        ->chooseExportFolder(int(completed.size()), profile)
        // The answer may come after this object has gone (see GuiContinuation.h).
        .then(guiContext(), [completed, coordinator](const ExportPanelOutcome& outcome) {
            // The tasks collected before the panel opened, and no others.
            if (outcome.isChosen() && coordinator)
                coordinator->start(completed, outcome.profile,
                                   ExportCoordinator::Destination::folder(*outcome.path));
        });
}
