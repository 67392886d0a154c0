/*
 * Carries out single actions on a finished result, as free functions that keep no state between
 * calls. The task's result supplies the SVG bytes and the saved path; the clipboard, the panels
 * and the queue are passed in. Exporting is the one asynchronous path: it waits for the panel,
 * then either writes the file and updates the queue or hands the task to the coordinator.
 */
#include "mainwindow/ResultActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStringDecoder>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ExportCoordinator.h"
#include "batch/FileError.h"
#include "mainwindow/ExportPanels.h"

namespace ResultActions {

std::optional<QUrl> quickLookURL(const QList<ProcessingTaskPtr>& tasks, const QUuid& id,
                                 const QString& folder) {
    for (const ProcessingTaskPtr& task : tasks) {
        if (task->id() != id) continue;
        // Ids name one task, so the search ends at the match even when it has no result yet.
        if (!task->result()) return std::nullopt;
        return temporarySVGURL(*task->result(), folder);
    }
    return std::nullopt;
}

QUrl containingFolder(const QUrl& file) {
    return QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
}

void revealInFileManager(const QUrl& file, const std::function<bool(const QUrl&)>& open) {
    const QUrl folder = containingFolder(file);
    if (open)
        open(folder);
    else
        QDesktopServices::openUrl(folder);
}

bool copySVGCode(const ProcessingTask& task, QClipboard* clipboard) {
    if (task.state() != ProcessingState::completed || !task.result()) return false;
    // Stateless, so a character cut off at the end of the data counts as an error instead of
    // waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work on conversion to QString, so hasError() can only be asked after this
    // line.
    const QString text = decoder.decode(task.result()->vectorData);
    if (decoder.hasError()) return false;
    if (!clipboard) clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(text);
    return true;
}

QFuture<std::optional<QString>> exportTask(const ProcessingTaskPtr& task, AsyncImageProcessingQueue& queue,
                                           ExportPanels& panels, ExportCoordinator& coordinator) {
    if (!task || task->state() != ProcessingState::completed || !task->result())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    // A copy, since the task's result may change while the panel is open.
    const ProcessedImage result = *task->result();
    // The panel opens where the result was last saved, or else beside the source image.
    const QString directory = result.savedPath ? QFileInfo(result.savedPath->toLocalFile()).absolutePath()
                                               : QFileInfo(task->sourceURL().toLocalFile()).absolutePath();
    QPointer<AsyncImageProcessingQueue> queueRef(&queue);
    // The coordinator may be gone when the panel closes; the pointer is then null and nothing is
    // started.
    QPointer<ExportCoordinator> coordinatorRef(&coordinator);
    // With the queue as context, the continuation runs in the queue's thread and is dropped if the
    // queue is destroyed first.
    return panels.chooseExportFile(result.suggestedFileName(), directory, std::nullopt)
        .then(&queue,
              [task, result, queueRef,
               coordinatorRef](const ExportPanelOutcome& outcome) -> std::optional<QString> {
                  if (!outcome.isChosen()) return std::nullopt;
                  const QString path = *outcome.path;
                  if (outcome.profile != ExportProfile::standard) {
                      if (coordinatorRef)
                          coordinatorRef->start({task}, outcome.profile,
                                                ExportCoordinator::Destination::file(path));
                      // The future ends here without waiting for the coordinator's export.
                      return std::nullopt;
                  }
                  // On failure the task keeps its earlier saved path, as the queue is updated only
                  // after a successful write.
                  if (const auto error = writeFileAtomically(path, result.vectorData))
                      return error->errorDescription();
                  ProcessedImage saved = result;
                  saved.savedPath = QUrl::fromLocalFile(path);
                  // An error from an earlier save no longer applies once this write has worked.
                  saved.saveError.reset();
                  // The task acted on, not the first one of its source.
                  if (queueRef) queueRef->updateResult(saved, task);
                  return std::nullopt;
              });
}

}  // namespace ResultActions
