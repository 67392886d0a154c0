/*
 * These tests drive the image import dialog as a user would and check what its result handler
 * receives. The fixture fills a temporary directory with a folder and three empty files, then
 * presents a dialog whose handler records the call count, the accepted flag and the URLs. Two
 * tests use that record for opening and cancelling, and also wait for the dialog to delete itself.
 * The other two pass a main window and check parent and modality.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "batch/ImageImportPanel.h"
#include "batch/views/ImageImportDialog.h"
#include "support/GuiApplication.h"
#include "ui/Shots.h"

using namespace Qt::StringLiterals;

namespace {

// Does nothing when an application object already exists, since Qt allows only one per process. A
// platform already set in the environment is kept.
void ensureImportApplication() {
    // Links the shared test support, whose sanitizer suppressions cover
    // fontconfig's caches.
    [[maybe_unused]] static auto* const support = &plumet::test::ensureGuiApplication;
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // rather than locals.
    static int argc = 1;
    static char name[] = "plumet-ui-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
}

class ImageImportDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ensureImportApplication();
        QDir(dir.path()).mkdir(u"folder"_s);
        for (const QString& name : {u"image.png"_s, u"archive.zip"_s, u"notes.txt"_s}) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    ImageImportDialog* present() {
        ImageImportDialog* dialog =
            ImageImportDialog::present(nullptr, [this](bool accepted, const QList<QUrl>& urls) {
                ++calls;
                lastAccepted = accepted;
                lastUrls = urls;
            });
        // The bare names typed into the dialog later resolve against this directory.
        dialog->setDirectory(dir.path());
        return dialog;
    }

    // Finds the button box by the object name Qt gives it, which works only with Qt's own file
    // dialog, not a native one.
    static QAbstractButton* button(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
        return dialog->findChild<QDialogButtonBox*>(u"buttonBox"_s)->button(which);
    }

    QTemporaryDir dir;
    int calls = 0;
    bool lastAccepted = false;
    QList<QUrl> lastUrls;
};

}  // namespace

TEST_F(ImageImportDialogTest, AFolderAnImageAndAZipChosenTogetherReachTheHandler) {
    QPointer<ImageImportDialog> dialog = present();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->findChild<QLabel*>(u"message"_s)->text(), ImageImportPanel::message);

    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_TRUE(name);
    // Quoting each name lets the file name field hold several choices at once.
    name->setText(u"\"folder\" \"image.png\" \"archive.zip\""_s);
    QAbstractButton* open = button(dialog, QDialogButtonBox::Open);
    ASSERT_TRUE(open);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 30000));
    plumet::test::saveShot(*dialog, u"image-import-dialog.png"_s);
    open->click();

    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastAccepted);
    // The URLs must arrive in the order typed, the folder included.
    EXPECT_EQ(lastUrls, (QList<QUrl>{QUrl::fromLocalFile(dir.filePath(u"folder"_s)),
                                     QUrl::fromLocalFile(dir.filePath(u"image.png"_s)),
                                     QUrl::fromLocalFile(dir.filePath(u"archive.zip"_s))}));
    // The QPointer turns null only when the dialog is destroyed, and the test never deletes it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
}

TEST_F(ImageImportDialogTest, CancelReachesNothing) {
    QPointer<ImageImportDialog> dialog = present();
    button(dialog, QDialogButtonBox::Cancel)->click();
    // Cancelling skips the handler altogether rather than calling it with accepted set to false.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000));
}

TEST_F(ImageImportDialogTest, WithTheMainWindowClosedItComesToTheFrontOnItsOwn) {
    QWidget main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.close();
    QPointer<ImageImportDialog> dialog = ImageImportDialog::present(&main, [](bool, const QList<QUrl>&) {});
    // A closed main window is not used as the parent, so the dialog can show and become active
    // without it.
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->reject();
}

TEST_F(ImageImportDialogTest, IsWindowModalOnTheMainWindow) {
    QWidget main;
    main.show();
    QPointer<ImageImportDialog> dialog = ImageImportDialog::present(&main, [](bool, const QList<QUrl>&) {});
    EXPECT_EQ(dialog->parentWidget(), &main);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
}
