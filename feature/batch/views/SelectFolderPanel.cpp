/*
 * Sets up a folder dialog without a parent, shows it without blocking and reports through the
 * callback: the selected folder on acceptance, nullopt otherwise.
 */
#include "batch/views/SelectFolderPanel.h"

#include <QFileDialog>

#include "batch/views/FileDialogMessage.h"

void SelectFolderPanel::present(const FolderPanelRequest& request, Completion done) {
    auto* dialog = new QFileDialog(nullptr, request.title);
    // Must come before addFileDialogMessage, which finds a grid for its label only in the
    // widget-based dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    addFileDialogMessage(dialog, request.message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    m_dialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList folders = dialog->selectedFiles();
        if (result == QDialog::Accepted && !folders.isEmpty())
            done(folders.constFirst());
        else
            done(std::nullopt);
    });
    // `show()` and not `open()`, which would make the dialog window-modal.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
