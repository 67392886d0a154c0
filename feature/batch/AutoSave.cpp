// Automatic saving of a finished SVG.

#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileError.h"
#include "shell/Log.h"

using namespace Qt::StringLiterals;

QFuture<AsyncImageProcessingQueue::SaveOutcome> AsyncImageProcessingQueue::autoSave(
    const QByteArray& svg, const ProcessingTaskPtr& task, const QString& presetName) {
    const QUrl target =
        task->preservedSavePath() ? *task->preservedSavePath() : outputURL(task->sourceURL(), presetName);
    const QString path = target.toLocalFile();
    SaveOutcome outcome;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (writeFileAtomically(path, svg))
        outcome.saveError = kNotSavedText;
    else
        outcome.savedPath = target;
    return QtFuture::makeReadyFuture(outcome);
}
