/*
 * Lets the user pick an export folder or a single SVG file, with a profile, and delivers the
 * choice through a QFuture. Both choosers set up a QFileDialog and a model parented to it, add the
 * message and the profile picker, and hand the pair to present(). That opens the dialog without
 * blocking, and its finished signal fills the future whether the user accepted or not. Native
 * dialogs are turned off because the code reaches into the widget dialog's grid and name field.
 */
#include "mainwindow/views/ExportPanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPromise>
#include <memory>

#include "batch/views/FileDialogMessage.h"
#include "mainwindow/ExportPanelModel.h"
#include "mainwindow/views/ExportAccessoryView.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

// Puts the accessory in a new bottom row of the dialog's grid.
void addAccessory(QFileDialog* dialog, QWidget* accessory) {
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    // Without a grid there is no row to add, and the accessory would float over the dialog's
    // corner as a loose child, so it is hidden.
    if (!grid) {
        accessory->hide();
        return;
    }
    // rowCount() is one past the last row: with rows 0 to 3 the accessory goes into row 4, across
    // all columns.
    grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignHCenter);
}

}  // namespace

ExportPanel::ExportPanel(std::function<QWidget*()> window, SettingsStore* store)
    : m_window(std::move(window)), m_store(store) {}

SettingsStore& ExportPanel::store() const {
    return m_store ? *m_store : SettingsStore::shared();
}

// A callback that returns null gives a free-standing dialog; the active window is used only when
// no callback was set.
QWidget* ExportPanel::parentWindow() const {
    if (m_window) return m_window();
    return QApplication::activeWindow();
}

QString ExportPanel::typedName(QFileDialog* dialog) {
    // This is the object name Qt gives the name field in its widget dialog. If it is not found,
    // the first selected path supplies the name.
    if (auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)) return edit->text();
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : QFileInfo(files.constFirst()).fileName();
}

void ExportPanel::setTypedName(QFileDialog* dialog, const QString& name) {
    // selectFile leaves a focused name field alone; the field is the truth.
    if (auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
        edit->setText(name);
    else
        dialog->selectFile(name);
}

QFuture<ExportPanelOutcome> ExportPanel::chooseExportFolder(int count, std::optional<ExportProfile> profile) {
    QWidget* parent = parentWindow();
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, ExportPanelModel::folderPrompt);
    dialog->setWindowTitle(ExportPanelModel::folderMessage(count));
    addFileDialogMessage(dialog, ExportPanelModel::folderMessage(count));
    // The folder chooser's picker changes nothing else in the panel.
    auto* model = new ExportPanelModel(profile, store(), dialog);
    addAccessory(dialog, new ExportAccessoryView(*model, dialog));
    return present(dialog, model);
}

QFuture<ExportPanelOutcome> ExportPanel::chooseExportFile(const QString& suggestedName,
                                                          const std::optional<QString>& directory,
                                                          std::optional<ExportProfile> profile) {
    QWidget* parent = parentWindow();
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, ExportPanelModel::filePrompt);
    dialog->setWindowTitle(ExportPanelModel::fileMessage);
    dialog->setNameFilter(u"SVG image (*.svg)"_s);
    dialog->setDefaultSuffix(u"svg"_s);
    if (directory) dialog->setDirectory(*directory);
    addFileDialogMessage(dialog, ExportPanelModel::fileMessage);
    auto* model = new ExportPanelModel(profile, store(), dialog);
    const QString base = ExportPanelModel::baseFileName(suggestedName);
    // The model settles the profile first, so the name offered at the start already fits it.
    dialog->selectFile(ExportPanelModel::fileNameFor(base, model->profile()));
    QPointer<QFileDialog> weak(dialog);
    // The base stays the one first suggested, so each change of profile compares the typed name
    // with the same base.
    model->onChange = [weak, base](ExportProfile changed) {
        if (!weak) return;
        if (const auto renamed = ExportPanelModel::renamedFileName(typedName(weak), base, changed))
            setTypedName(weak, *renamed);
    };
    addAccessory(dialog, new ExportAccessoryView(*model, dialog));
    return present(dialog, model);
}

QFuture<ExportPanelOutcome> ExportPanel::present(QFileDialog* dialog, ExportPanelModel* model) {
    auto promise = std::make_shared<QPromise<ExportPanelOutcome>>();
    promise->start();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (dialog->parentWidget()) dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    // The handler keeps the store's address instead of this panel, so the panel may go before the
    // dialog does. The store must outlive the dialog.
    SettingsStore* store = &this->store();
    // Cancelling comes here too and also gives a result. If the dialog is destroyed without
    // finishing, the last reference to the promise goes with this handler, and QPromise then
    // cancels the future.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, model, promise, store](int result) {
        const QStringList files = dialog->selectedFiles();
        const QString path = files.isEmpty() ? QString() : files.constFirst();
        promise->addResult(model->finish(*store, result == QDialog::Accepted, path));
        promise->finish();
    });
    dialog->open();
    return promise->future();
}
