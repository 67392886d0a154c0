#include "batch/views/ImageImportDialog.h"

#include <QApplication>
#include <QFileInfo>

#include "batch/ImageImportPanel.h"
#include "batch/views/FileDialogMessage.h"

using namespace Qt::StringLiterals;

ImageImportDialog::ImageImportDialog(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);  // no new folders, no renames
    setOption(QFileDialog::HideNameFilterDetails);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(ImageImportPanel::nameFilters());
    setWindowTitle(u"Open"_s);
    addFileDialogMessage(this, ImageImportPanel::message);
}

void ImageImportDialog::accept() {
    const QStringList files = selectedFiles();
    QList<QUrl> urls;
    for (const QString& file : files) {
        // Anything that is not there goes the dialog's usual way (its message).
        if (!QFileInfo::exists(file)) return QFileDialog::accept();
        urls.append(QUrl::fromLocalFile(file));
    }
    if (urls.isEmpty()) return;
    m_chosen = urls;
    // Done here, so that a chosen folder is taken, not entered.
    QDialog::accept();
}

ImageImportDialog* ImageImportDialog::present(QWidget* mainWindow, Handler handle) {
    if (!handle)
        handle = [](bool accepted, const QList<QUrl>& urls) {
            ImageImportPanel::handleSelection(accepted, urls);
        };
    QWidget* parent = QApplication::activeWindow();
    // A closed main window is no place for a sheet: nobody would see it.
    if (!parent && mainWindow && mainWindow->isVisible()) parent = mainWindow;
    auto* dialog = new ImageImportDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [dialog, handle](int result) {
        if (result == QDialog::Accepted) handle(true, dialog->chosenUrls());
    });
    if (parent) {
        dialog->open();
    } else {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    return dialog;
}
