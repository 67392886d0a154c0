#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "batch/views/MessageBoxAlert.h"
#include "batch/views/SavePanel.h"
#include "batch/views/SelectFolderPanel.h"

using namespace Qt::StringLiterals;

namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-ui-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // The file dialogs keep their state in settings: the test ones.
    QStandardPaths::setTestModeEnabled(true);
}

// Where the shots go when PLUMET_SHOTS_DIR is set.
void shoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("PLUMET_SHOTS_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget->grab().save(folder + u'/' + name);
}

class BatchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    QTemporaryDir dir;
};

TEST_F(BatchDialogsTest, SaveDialogOpensInTheFolderOfNearWithNameAndMessage) {
    QMainWindow window;
    window.resize(900, 650);
    window.show();
    SavePanel panel([&window] { return &window; });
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
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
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

    name->setText(u"chosen"_s);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::optional<QString>(QDir(dir.path()).filePath(u"chosen.svg"_s)));
}

TEST_F(BatchDialogsTest, SaveDialogCancelGivesNothing) {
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
    QDir(dir.path()).mkpath(u"Exports"_s);
    SelectFolderPanel panel;
    std::optional<std::optional<QString>> answer;
    panel.present(
        {u"Select Save Location"_s, u"Choose"_s, u"Choose a folder where converted files will be saved"_s},
        [&](std::optional<QString> folder) { answer = folder; });
    QFileDialog* dialog = panel.currentDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(dialog->windowTitle(), u"Select Save Location"_s);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Choose"_s);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    auto* message = dialog->findChild<QLabel*>(u"message"_s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), u"Choose a folder where converted files will be saved"_s);
    dialog->setDirectory(dir.path());
    shoot(dialog, u"folder-dialog.png"_s);

    dialog->selectFile(QDir(dir.path()).filePath(u"Exports"_s));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer);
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
    EXPECT_EQ(box->text(), u"Save Failed"_s);
    EXPECT_EQ(box->informativeText(), u"Unable to save the file: Permission denied"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), u"OK"_s);
    shoot(box, u"save-failed-alert.png"_s);
    box->buttons()[0]->click();
    EXPECT_TRUE(closed);
}

}  // namespace
