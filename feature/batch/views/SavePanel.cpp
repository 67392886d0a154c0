/*
 * Sets up a save dialog from a request, opens it without blocking and reports once it is finished:
 * the chosen path on acceptance, nullopt otherwise.
 */
#include "batch/views/SavePanel.h"

#include <QFileDialog>

#include "batch/views/FileDialogMessage.h"

using namespace Qt::StringLiterals;

SavePanel::SavePanel(std::function<QWidget*()> window) : m_window(std::move(window)) {}

QFileDialog* SavePanel::makeDialog(const SavePanelRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent, request.title, request.directory);
    // Has to precede addFileDialogMessage, which needs the widget-based dialog's grid to place the
    // message in.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setNameFilter(u"SVG image (*.svg)"_s);
    // A name typed without a suffix gets this one: "logo" is returned as "logo.svg".
    dialog->setDefaultSuffix(u"svg"_s);
    dialog->selectFile(request.suggestedName);
    addFileDialogMessage(dialog, request.message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

void SavePanel::present(const SavePanelRequest& request, Completion done) {
    QWidget* parent = m_window ? m_window() : nullptr;
    QFileDialog* dialog = makeDialog(request, parent);
    if (parent) dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    // The dialog can still be asked for its files here, since WA_DeleteOnClose deletes it later,
    // from the event loop.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            done(files.constFirst());
        else
            done(std::nullopt);
    });
    dialog->open();
}
