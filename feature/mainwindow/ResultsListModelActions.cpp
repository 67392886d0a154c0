// The results list's export-one flow, shared with the task rows.
#include "batch/ExportCoordinator.h"
#include "mainwindow/ExportPanels.h"
#include "mainwindow/ResultActions.h"
#include "mainwindow/ResultsListModel.h"

QFuture<std::optional<QString>> ResultsListModel::exportTask(const ProcessingTaskPtr& task,
                                                             AsyncImageProcessingQueue& queue) {
    ExportPanels* panels = ExportPanels::shared();
    // Without shared panels the future is already finished and holds an empty optional, the same
    // value that stands for no error, so the caller gets no text to show.
    if (!panels) return QtFuture::makeReadyFuture(std::optional<QString>());
    return ResultActions::exportTask(task, queue, *panels, ExportCoordinator::shared());
}
