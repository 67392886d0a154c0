/*
 * Opens the save, folder and alert dialogs, acts on them as a user would and checks what comes
 * back. Presenting a dialog does not block, so a test can find its child widgets, fill them in and
 * then accept, reject or click. The callbacks write into local variables of the test, which are
 * read as soon as the dialog closes, without running the event loop in between. A single
 * QApplication serves the whole process, while each test has its own temporary folder.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "batch/SavePanelHelper.h"
#include "batch/views/BatchDialogs.h"
#include "batch/views/MessageBoxAlert.h"
#include "batch/views/SavePanel.h"
#include "batch/views/SelectFolderPanel.h"
#include "support/GuiApplication.h"
#include "ui/Shots.h"

using namespace Qt::StringLiterals;

namespace {

// The guard makes its call on either way out, so by then an application exists.
void ensureApplication() {
    // Links the shared test support in (its leak suppressions for the font
    // caches included); it makes no application once this one exists.
    const auto finish = qScopeGuard([] { plumet::test::ensureGuiApplication(); });
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so they are
    // static. The application itself is left in place until the process ends.
    static int argc = 1;
    static char name[] = "plumet-ui-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // The file dialogs keep their state in settings: the test ones.
    QStandardPaths::setTestModeEnabled(true);
}

// Saved where the shots go, when that is set.
void shoot(QWidget* widget, const QString& name) {
    plumet::test::saveShot(*widget, name);
}

class BatchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    // gtest builds a new fixture object for each test, so the folder starts empty and is removed
    // with it.
    QTemporaryDir dir;
};

TEST_F(BatchDialogsTest, SaveDialogOpensInTheFolderOfNearWithNameAndMessage) {
    QMainWindow window;
    window.resize(900, 650);
    window.show();
    SavePanel panel([&window] { return &window; });
    // The outer optional tells whether the callback ran, the inner one holds its answer. A
    // cancelled dialog therefore sets the outer and leaves the inner empty.
    std::optional<std::optional<QString>> answer;
    panel.present({u"Save Converted SVG"_s, u"Save"_s, u"photo.svg"_s, dir.path(),
                   u"Choose where to save your converted SVG file"_s},
                  [&](std::optional<QString> path) { answer = path; });
    QFileDialog* dialog = panel.currentDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowTitle(), u"Save Converted SVG"_s);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Save"_s);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    // With this option off, the dialog asks before it replaces a file.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->defaultSuffix(), u"svg"_s);
    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), u"photo.svg"_s);
    auto* message = dialog->findChild<QLabel*>(u"message"_s);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), u"Choose where to save your converted SVG file"_s);
    shoot(dialog, u"save-dialog.png"_s);

    // Typed without an ending, so the default suffix has to make it chosen.svg.
    name->setText(u"chosen"_s);
    // QFileDialog declares accept as protected, so the call goes through QDialog, where it is
    // public. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::optional<QString>(QDir(dir.path()).filePath(u"chosen.svg"_s)));
}

TEST_F(BatchDialogsTest, SavingThroughTheInstalledDialogWritesTheChosenFile) {
    QMainWindow window;
    window.resize(900, 650);
    window.show();
    BatchDialogs::install([&window] { return &window; });
    // The last argument is a file path here, not a folder as in the test above, and the dialog
    // must open in the folder that holds it.
    QFuture<std::optional<QString>> saved =
        SavePanelHelper::save("<svg>saved</svg>", u"photo.svg"_s, dir.filePath(u"photo.svg"_s));
    // SavePanelHelper hands out no panel to ask, so the dialog is found as a child of the window
    // given to install.
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(dialog->findChild<QLabel*>(u"message"_s)->text(),
              u"Choose where to save your converted SVG file"_s);
    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), u"photo.svg"_s);
    // Return in the name field accepts the dialog. The future must be finished by the time
    // keyClick returns, with no waiting.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(saved.isFinished());
    const QString target = QDir(dir.path()).filePath(u"photo.svg"_s);
    EXPECT_EQ(saved.result(), std::optional<QString>(target));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "<svg>saved</svg>");
    // The installed function refers to this test's local window, so it is replaced before the
    // window goes away.
    BatchDialogs::install({});
}

TEST_F(BatchDialogsTest, SaveDialogCancelGivesNothing) {
    // With no window to belong to, the panel must still open its dialog.
    SavePanel panel([] { return nullptr; });
    std::optional<std::optional<QString>> answer;
    panel.present({u"Save Converted SVG"_s, u"Save"_s, u"photo.svg"_s, dir.path(), u"m"_s},
                  [&](std::optional<QString> path) { answer = path; });
    ASSERT_TRUE(panel.currentDialog());
    panel.currentDialog()->reject();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(BatchDialogsTest, FolderDialogReturnsTheChosenFolder) {
    // Made before the dialog opens, because Directory mode accepts only a folder that exists.
    QDir(dir.path()).mkpath(u"Exports"_s);
    SelectFolderPanel panel;
    std::optional<std::optional<QString>> answer;
    panel.present(
        {u"Select Save Location"_s, u"Choose"_s, u"Choose a folder where converted files will be saved"_s},
        [&](std::optional<QString> folder) { answer = folder; });
    QFileDialog* dialog = panel.currentDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // This panel is given no parent window, so there is none for the dialog to block.
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->windowTitle(), u"Select Save Location"_s);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Choose"_s);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    auto* message = dialog->findChild<QLabel*>(u"message"_s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), u"Choose a folder where converted files will be saved"_s);
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_TRUE(model);
    // The model reads folders in a thread of its own. The spy is set up before setDirectory so
    // that the signal cannot be missed, and the wait lets the listing arrive before the picture is
    // taken.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(dir.path());
    EXPECT_TRUE(loaded.wait(10'000));
    shoot(dialog, u"folder-dialog.png"_s);

    // The user types the folder's name and chooses it.
    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    name->setText(u"Exports"_s);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer);
    // Both levels must be set before **answer is read: the callback ran, and it brought a folder.
    ASSERT_TRUE(*answer);
    EXPECT_EQ(QDir(**answer).canonicalPath(), QDir(dir.filePath(u"Exports"_s)).canonicalPath());
}

TEST_F(BatchDialogsTest, AlertShowsItsTextsAndReportsClosing) {
    QMainWindow window;
    window.resize(600, 400);
    window.show();
    MessageBoxAlert alert([&window] { return &window; });
    bool closed = false;
    alert.show(
        {u"Save Failed"_s, u"Unable to save the file: Permission denied"_s, u"OK"_s, Alert::Style::critical},
        [&] { closed = true; });
    QMessageBox* box = alert.currentBox();
    ASSERT_TRUE(box);
    // The alert's title is expected as the main text of the box, with the message below it as
    // informative text.
    EXPECT_EQ(box->text(), u"Save Failed"_s);
    EXPECT_EQ(box->informativeText(), u"Unable to save the file: Permission denied"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Exactly one button, asserted before the first is used by index.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), u"OK"_s);
    shoot(box, u"save-failed-alert.png"_s);
    // Clicking closes the box, and the callback must have run by the time click returns.
    box->buttons()[0]->click();
    EXPECT_TRUE(closed);
}

}  // namespace
