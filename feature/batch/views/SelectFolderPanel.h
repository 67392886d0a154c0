#pragma once

#include <QFileDialog>
#include <QPointer>

#include "batch/FolderPanelPresenter.h"

// The folder chooser: a widget-based QFileDialog for one folder, with folder
// creation, shown on its own (not modal on any window).
class SelectFolderPanel final : public FolderPanelPresenter {
public:
    void present(const FolderPanelRequest& request, Completion done) override;

    // The dialog while it is open (tests).
    QFileDialog* currentDialog() const { return m_dialog; }

private:
    QPointer<QFileDialog> m_dialog;
};
