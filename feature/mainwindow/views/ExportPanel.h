#pragma once

#include <QFileDialog>
#include <QPointer>
#include <functional>

#include "mainwindow/ExportPanels.h"

class ExportPanelModel;
class SettingsStore;

// The export panels: a widget-based file dialog with the panel's message
// above and the profile picker (ExportAccessoryView) below. Window-modal on
// the window the caller works in, else free-standing.
class ExportPanel final : public ExportPanels {
public:
    using Outcome = ExportPanelOutcome;

    // `window` gives the window to be modal on (nullptr: the active window;
    // none: free-standing). `store` defaults to the shared store.
    explicit ExportPanel(std::function<QWidget*()> window = {}, SettingsStore* store = nullptr);

    QFuture<ExportPanelOutcome> chooseExportFolder(int count, std::optional<ExportProfile> profile) override;
    QFuture<ExportPanelOutcome> chooseExportFile(const QString& suggestedName,
                                                 const std::optional<QString>& directory,
                                                 std::optional<ExportProfile> profile) override;

    // The dialog while it is open (tests).
    QFileDialog* currentDialog() const { return m_dialog; }
    // The name typed in a save dialog's name field.
    static QString typedName(QFileDialog* dialog);
    static void setTypedName(QFileDialog* dialog, const QString& name);

private:
    QFuture<ExportPanelOutcome> present(QFileDialog* dialog, ExportPanelModel* model);
    QWidget* parentWindow() const;
    SettingsStore& store() const;

    std::function<QWidget*()> m_window;
    SettingsStore* m_store = nullptr;
    QPointer<QFileDialog> m_dialog;
};
