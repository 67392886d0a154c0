/*
 * Handles the command-line options that open a preview directly. takeState and take each strip
 * their own flag and value from an argument list and return the rest, so they can be chained.
 * start then shows the preview of a file, reusing a completed row of the shared queue or adding
 * the file and waiting for its conversion. Callers run takeState before start, so the initial
 * state is set before the preview is requested.
 */
#include "PreviewOption.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "batch/AsyncImageProcessingQueue.h"
#include "preview/PreviewState.h"
#include "preview/views/PreviewAnimations.h"
#include "preview/views/PreviewWindow.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/views/WindowManager.h"

namespace PreviewOption {

// Relative paths resolve against the caller's folder: {"app", "--preview", "a.png", "b.png"} in
// /home/u sets *file to /home/u/a.png and returns {"app", "b.png"}. A flag in last place has no
// value and stays in the result. With several pairs the last one wins; with none, *file is left
// untouched.
QStringList take(const QStringList& arguments, const QString& workingFolder, std::optional<QString>* file) {
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--preview" && i + 1 < arguments.size()) {
            *file = QDir(workingFolder).absoluteFilePath(arguments[i + 1]);
            ++i;
            continue;
        }
        rest.append(arguments[i]);
    }
    return rest;
}

QStringList takeState(const QStringList& arguments, const QString& workingFolder) {
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--preview-state" && i + 1 < arguments.size()) {
            // At most 1 MiB (1 << 20 bytes) is read. A file that can't be opened or parsed only
            // logs a warning, and its pair is still removed from the arguments.
            QFile file(QDir(workingFolder).absoluteFilePath(arguments[i + 1]));
            QString error;
            std::optional<PreviewState> state;
            if (file.open(QIODevice::ReadOnly))
                state = PreviewState::fromJsonBytes(file.read(1 << 20), &error);
            else
                error = file.errorString();
            if (state) {
                PreviewWindow::setInitialStateForNewViews(state);
                PreviewAnimations::setEnabled(false);
            } else {
                qCWarning(Log::app(), "--preview-state: %s", qUtf8Printable(error));
            }
            ++i;
            continue;
        }
        rest.append(arguments[i]);
    }
    return rest;
}

namespace {

// The first completed row whose source is `file` (an absolute path), if any.
ProcessingTaskPtr finishedRow(const AsyncImageProcessingQueue& queue, const QString& file) {
    // absoluteFilePath keeps ".." segments, so the path is cleaned before comparing: /p/x/../a.png
    // finds the row of /p/a.png.
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(file));
    for (const ProcessingTaskPtr& task : queue.tasks())
        if (task->state() == ProcessingState::completed && task->sourceURL() == url) return task;
    return {};
}

void showPreview(WindowManager& windows, const ProcessingTaskPtr& task) {
    if (const QWidget* window = windows.showPreview(task->id()); window && window->isVisible())
        qCDebug(Log::app(), "--preview: showing the preview of %s",
                qUtf8Printable(task->sourceURL().fileName()));
}

}  // namespace

void start(WindowManager& windows, const QString& file) {
    AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
    // A row already converted opens as a click on it would, without a new trace.
    if (const ProcessingTaskPtr done = finishedRow(queue, file)) {
        showPreview(windows, done);
        return;
    }

    // The selected preset: custom, then built-in, then Balanced, then the defaults.
    SettingsStore& store = SettingsStore::shared();
    QString name = store.stringValue(PresetManager::conversionPresetKey, QStringLiteral("Balanced"));
    const CustomPresetMap custom = loadCustomPresets(store);
    const auto& builtIn = ConversionSettings::presetsByName();
    // Stays in use only when neither map has the stored name and there is no built-in Balanced.
    // Custom presets are looked up first, so one sharing a built-in's name wins. The Balanced
    // fallback also reassigns name, keeping it in step with the settings handed to addTasks.
    ConversionSettings settings = ConversionSettings::defaults();
    if (custom.contains(name))
        settings = *custom.find(name);
    else if (builtIn.contains(name))
        settings = *builtIn.find(name);
    else if (builtIn.contains(QStringLiteral("Balanced")))
        settings = *builtIn.find(name = QStringLiteral("Balanced"));

    queue.addTasks({QUrl::fromLocalFile(file)}, settings, name, true);
    const ProcessingTaskPtr task = queue.tasks().last();
    // Context object for the connection: deleting it disconnects the lambda, so a later state
    // change of the same task doesn't open the preview again. Other states than completed and
    // failed leave it waiting. The lambda keeps a reference to windows, which must outlive the
    // wait.
    auto* watcher = new QObject(task.data());
    QObject::connect(task.data(), &ProcessingTask::stateChanged, watcher, [&windows, task, watcher] {
        if (task->state() == ProcessingState::completed) {
            showPreview(windows, task);
            // Deferred, because this lambda is still running on the watcher's connection.
            watcher->deleteLater();
        } else if (task->state() == ProcessingState::failed) {
            qCCritical(Log::app(), "--preview: the file could not be converted");
            watcher->deleteLater();
        }
    });
}

}  // namespace PreviewOption
