#pragma once

#include <QFileDialog>
#include <QPointer>
#include <functional>

#include "batch/SavePanelPresenter.h"
class QWidget;

// The save dialog: a widget-based QFileDialog for one SVG file, with folder
// creation and the overwrite question, window-modal on the main window.
class SavePanel final : public SavePanelPresenter {
public:
    // `window` gives the window the dialog is modal on (may give nullptr).
    explicit SavePanel(std::function<QWidget*()> window);

    void present(const SavePanelRequest& request, Completion done) override;

    // The dialog while it is open (tests).
    QFileDialog* currentDialog() const { return m_dialog; }

    // A configured dialog, not yet shown.
    static QFileDialog* makeDialog(const SavePanelRequest& request, QWidget* parent);

private:
    std::function<QWidget*()> m_window;
    QPointer<QFileDialog> m_dialog;
};
