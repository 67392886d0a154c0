/*
 * Opens a save dialog with an added profile list and reports the result through a callback.
 * choose() does not wait for the user: the answer arrives when the dialog finishes, and the dialog
 * deletes itself on closing. The stored profile setting serves as a preselection and is written
 * back only when a file is accepted, so cancelling leaves it as it was.
 */
#include "preview/views/PreviewExportPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "shell/SettingsStore.h"

namespace PreviewExportPanel {

void choose(QWidget* window, const QString& suggestedName, const std::optional<QString>& folder,
            std::optional<ExportProfile> profile,
            std::function<void(std::optional<PreviewExportChoice>)> done) {
    SettingsStore& store = SettingsStore::shared();
    // The caller's profile wins, then the stored one; an unset or unknown stored value falls back
    // to the standard profile.
    const ExportProfile start =
        profile.value_or(ExportProfile::fromRawValue(store.stringValue(ExportProfile::defaultsKey, QString()))
                             .value_or(ExportProfile::standard));
    auto* dialog = new QFileDialog(window, QStringLiteral("Export"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);  // carries the profile picker
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("SVG (*.svg)"));
    dialog->setDefaultSuffix(QStringLiteral("svg"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    if (folder) dialog->setDirectory(*folder);
    dialog->selectFile(start.outputFileName(suggestedName));
    dialog->setWindowModality(Qt::WindowModal);

    auto* picker = new QComboBox(dialog);
    for (const ExportProfile& p : ExportProfile::allCases()) picker->addItem(p.title(), p.rawValue());
    picker->setCurrentIndex(int(ExportProfile::allCases().indexOf(start)));
    // Qt's own dialog is laid out in a grid, and the new row goes below its last. The picker spans
    // all columns but the first, which holds the label.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Format:"), dialog), row, 0);
        grid->addWidget(picker, row, 1, 1, grid->columnCount() - 1);
    }
    // Connected after the initial index is set, so opening the dialog does not trigger it. A later
    // pick builds the new name from the one now in the dialog, so a name the user typed is the
    // starting point.
    QObject::connect(picker, &QComboBox::currentIndexChanged, dialog, [dialog, picker] {
        const auto picked = ExportProfile::fromRawValue(picker->currentData().toString());
        const QStringList files = dialog->selectedFiles();
        if (!picked || files.isEmpty()) return;
        dialog->selectFile(picked->outputFileName(QFileInfo(files.first()).fileName()));
    });
    // finished() comes for Save and Cancel alike, so the caller gets an answer either way.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, picker, done](int result) {
        const auto picked = ExportProfile::fromRawValue(picker->currentData().toString());
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || !picked || files.isEmpty()) {
            done(std::nullopt);
            return;
        }
        SettingsStore::shared().setValue(ExportProfile::defaultsKey, picked->rawValue());
        done(PreviewExportChoice{files.first(), *picked});
    });
    dialog->open();
}

}  // namespace PreviewExportPanel
