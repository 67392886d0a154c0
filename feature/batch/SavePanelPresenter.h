#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the save dialog shows.
struct SavePanelRequest {
    QString title;
    QString prompt;  // text of the accept button
    QString suggestedName;
    QString directory;  // the folder the dialog opens in
    QString message;
};

// Shows a save dialog. The real one is a file dialog in the views; tests
// script their own.
//
// Threading: GUI thread only.
class SavePanelPresenter {
public:
    // The chosen file path, or none when the user cancelled.
    using Completion = std::function<void(std::optional<QString> path)>;

    virtual ~SavePanelPresenter() = default;

    // Shows the dialog and returns at once; `done` runs exactly once, later,
    // on the GUI thread.
    virtual void present(const SavePanelRequest& request, Completion done) = 0;
};
