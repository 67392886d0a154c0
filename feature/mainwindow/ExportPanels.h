#pragma once

#include <QFuture>
#include <QString>
#include <optional>

#include "trace/records/ExportProfile.h"

// How an export panel ended: a confirmed place with the profile picked in
// the panel, or nothing at all (every other way out).
struct ExportPanelOutcome {
    // The chosen folder (folder chooser) or the file to write (save panel);
    // empty when cancelled.
    std::optional<QString> path;
    ExportProfile profile = ExportProfile::standard;

    static ExportPanelOutcome chosen(const QString& path, ExportProfile profile) { return {path, profile}; }
    static ExportPanelOutcome cancelled() { return {}; }
    bool isChosen() const { return path.has_value(); }
    bool operator==(const ExportPanelOutcome&) const = default;
};

// The two export panels: a folder for several results, a file for one. The
// real ones are file dialogs with a profile picker (views); tests script
// their own. With no profile given, the picker starts at the stored one.
//
// Threading: GUI thread only. The futures finish on the GUI thread, once,
// after the panel has closed.
class ExportPanels {
public:
    virtual ~ExportPanels() = default;

    // `count` is the number of results about to be exported (the message).
    virtual QFuture<ExportPanelOutcome> chooseExportFolder(int count,
                                                           std::optional<ExportProfile> profile) = 0;
    // `suggestedName` may carry a profile suffix; `directory` is the folder
    // shown first (none: the dialog's own choice).
    virtual QFuture<ExportPanelOutcome> chooseExportFile(const QString& suggestedName,
                                                         const std::optional<QString>& directory,
                                                         std::optional<ExportProfile> profile) = 0;

    // The panels the application installed (nullptr until then).
    static ExportPanels* shared();
    static void setShared(ExportPanels* panels);
};
