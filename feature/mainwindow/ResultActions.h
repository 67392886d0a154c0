#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "batch/ProcessingTask.h"
#include "batch/TemporarySVG.h"

class AsyncImageProcessingQueue;
class ExportCoordinator;
class ExportPanels;
class QClipboard;

// What the user can do with one finished result of the list: look at it,
// show its file, copy its SVG text, save or export it under a chosen name.
// The results list and the task rows share these.
//
// Threading: GUI thread only.
namespace ResultActions {

// A file holding the SVG of the task with `id`: its saved file while that
// exists, else a copy in `folder`. None without such a task, without a
// result, or when the copy cannot be written.
std::optional<QUrl> quickLookURL(const QList<ProcessingTaskPtr>& tasks, const QUuid& id,
                                 const QString& folder = TemporarySVG::copiesFolderPath());

// The folder that holds `file`, for the file manager.
QUrl containingFolder(const QUrl& file);
// Opens the folder of `file` (default: QDesktopServices). The file is not
// checked: the folder is asked for all the same.
void revealInFileManager(const QUrl& file, const std::function<bool(const QUrl&)>& open = {});

// Puts a finished task's SVG on `clipboard` (default: the application's) as
// plain text. Bytes that are not valid UTF-8 leave the clipboard as it was.
// Whether it copied.
bool copySVGCode(const ProcessingTask& task, QClipboard* clipboard = nullptr);

// Saves or exports one finished result into a file the user picks in the
// save panel (starting at the stored profile). Standard writes the SVG
// atomically and makes the file the task's saved file (the queue writes it
// again on later updates when auto-save is on); other profiles hand the task
// to the coordinator. The future holds the text for a "Save Error" alert,
// none when it worked, was handed over, cancelled or not possible.
QFuture<std::optional<QString>> exportTask(const ProcessingTaskPtr& task, AsyncImageProcessingQueue& queue,
                                           ExportPanels& panels, ExportCoordinator& coordinator);

// The title of the alert that shows the text above.
inline const QString saveErrorTitle = QStringLiteral("Save Error");

}  // namespace ResultActions
