#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the folder chooser shows.
struct FolderPanelRequest {
    QString title;
    QString prompt;  // text of the accept button
    QString message;
};

// Shows a dialog that chooses one folder. The real one is a file dialog in
// the views; tests script their own.
//
// Threading: GUI thread only.
class FolderPanelPresenter {
public:
    // The chosen folder, or none when the user cancelled.
    using Completion = std::function<void(std::optional<QString> folder)>;

    virtual ~FolderPanelPresenter() = default;

    // Shows the dialog and returns at once; `done` runs exactly once, later,
    // on the GUI thread.
    virtual void present(const FolderPanelRequest& request, Completion done) = 0;
};
