#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class Alert;
class SavePanelPresenter;

// Lets the user place a converted SVG with a save dialog, for the times
// automatic saving cannot write it by itself. The dialog is window-modal on
// the main window; requests made while one is open wait their turn, so the
// user sees one dialog at a time.
//
// Threading: GUI thread only. The returned future finishes on the GUI thread.
class SavePanelHelper final {
public:
    static inline const QString title = QStringLiteral("Save Converted SVG");
    static inline const QString prompt = QStringLiteral("Save");
    static inline const QString defaultMessage =
        QStringLiteral("Choose where to save your converted SVG file");

    SavePanelHelper() = delete;

    // The dialog and the alert that `save` uses (not owned; nullptr removes).
    // The views install the real ones at start-up; tests install scripted ones.
    static void setPresenters(SavePanelPresenter* panel, Alert* alert);

    // Shows the save dialog in the folder of `near` (a file path in the wanted
    // folder) with `suggestedName`, then writes `data` atomically to the chosen
    // file. The result is the path written, or none when the user cancelled or
    // the write failed; a failed write has already been shown in an alert and
    // leaves any file already at that path untouched.
    //
    // `stillWanted`, when given, is asked before the dialog opens (with none)
    // and with the chosen path before writing: false drops the request, with
    // no dialog or no file, and the result is none.
    using StillWanted = std::function<bool(const std::optional<QString>& chosen)>;
    static QFuture<std::optional<QString>> save(const QByteArray& data, const QString& suggestedName,
                                                const QString& near,
                                                const std::optional<QString>& message = std::nullopt,
                                                StillWanted stillWanted = {});
};
