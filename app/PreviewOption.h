#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class WindowManager;

// Developer option `plumet --preview FILE`: opens the preview of FILE's
// converted row at once when the batch has one; otherwise adds FILE with the
// current preset and opens its preview window once it is traced (for the
// screenshots and the drop bench). Not meant for users; unknown to the
// desktop entry.
namespace PreviewOption {

// The arguments without "--preview FILE"; `file` receives FILE (absolute).
QStringList take(const QStringList& arguments, const QString& workingFolder, std::optional<QString>* file);

// Developer option `--preview-state FILE`: the arguments without it. FILE
// holds a preview view state as JSON; every preview view opened afterwards
// starts from it, without animations. An unreadable or invalid FILE is
// logged and ignored.
QStringList takeState(const QStringList& arguments, const QString& workingFolder);

// Shows the preview of the file's completed row, or queues the file and
// shows its preview when its task completes.
void start(WindowManager& windows, const QString& file);

}  // namespace PreviewOption
