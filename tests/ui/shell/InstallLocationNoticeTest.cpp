/*
 * Runs the install location dialog against a made-up home folder and checks its buttons, its
 * Escape key and what it shows after a failed move. The objects form a chain: the platform probe
 * answers questions about folders, the relocator uses the probe, the model uses the relocator and
 * the dialog shows the model. They are declared in that order in each test, so each one is
 * destroyed before what it was built on. The install status is handed to the model directly, so
 * the tests choose it freely.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "shell/AppRelocator.h"
#include "shell/InstallLocationNoticeModel.h"
#include "shell/LinuxInstallPlatform.h"
#include "shell/views/InstallLocationNotice.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

// Permissions do not stop root, who runs some test machines: a folder is
// read-only here when the test says so.
class ProbeWithReadOnlyFolder final : public LinuxInstallPlatform {
public:
    // An empty `readOnly` matches no real folder, which leaves every answer to the base class.
    ProbeWithReadOnlyFolder(Roots roots, QString readOnly)
        : LinuxInstallPlatform(std::move(roots)), m_readOnly(std::move(readOnly)) {}
    // Compares the exact text, so the caller must spell the folder as the roots do; a folder below
    // it still gets the real check.
    bool isWritable(const QString& path) const override {
        return path != m_readOnly && LinuxInstallPlatform::isWritable(path);
    }

private:
    QString m_readOnly;
};

// A bundle in a temporary "Downloads" folder with every root of the probe
// inside the temporary folder.
class InstallLocationNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // missing folder.
        ASSERT_TRUE(root.isValid());
        home = root.filePath(QStringLiteral("home"));
        QDir().mkpath(home + QStringLiteral("/Downloads/P/bin"));
        QDir().mkpath(home + QStringLiteral("/Downloads/P/share/plumet"));
        // An empty file is enough: the tests never start the program, they only need it to exist.
        QFile program(home + QStringLiteral("/Downloads/P/bin/plumet"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    }
    // With `writableHome` false, ~/Applications is created and then reported as read-only, which
    // leaves no place to move to. With true it does not exist yet and nothing is reported as
    // read-only by force.
    std::unique_ptr<LinuxInstallPlatform> platform(bool writableHome) {
        if (!writableHome) QDir().mkpath(home + QStringLiteral("/Applications"));
        LinuxInstallPlatform::Roots roots;
        roots.program = home + QStringLiteral("/Downloads/P/bin/plumet");
        roots.home = home;
        roots.downloads = home + QStringLiteral("/Downloads");
        roots.dataHome = home + QStringLiteral("/.local/share");
        // Never created, so the system-wide folder cannot turn up as a second destination.
        roots.systemApplications = root.filePath(QStringLiteral("no-opt"));
        roots.applications = {home + QStringLiteral("/Applications")};
        roots.temporary = {root.filePath(QStringLiteral("tmp"))};
        // Both flags are fixed here, so the result does not depend on how the test program itself
        // is run.
        roots.buildTreeRun = false;
        roots.sandboxed = false;
        return std::make_unique<ProbeWithReadOnlyFolder>(
            roots, writableHome ? QString() : home + QStringLiteral("/Applications"));
    }
    // Saves the dialog where screenshots go (PLUMET_SHOTS_DIR), if set.
    static void save(QDialog& dialog, const QString& name) {
        plumet::test::saveShot(dialog, name + QStringLiteral(".png"));
    }

    QTemporaryDir root;
    QString home;
    // Counts the calls of the model's callback, so a test can tell one call from two.
    int suppressed = 0;
};

}  // namespace

TEST_F(InstallLocationNoticeTest, EscapeRunsFromHereAndSuppressesWhenTicked) {
    auto probe = platform(true);
    AppRelocator relocator(*probe);
    InstallLocationNoticeModel model(AppInstallLocation::Status::unmoved, relocator,
                                     [this] { ++suppressed; });
    InstallLocationNotice notice(model);
    EXPECT_EQ(notice.width(), 440);
    ASSERT_TRUE(notice.moveButton());
    EXPECT_TRUE(notice.moveButton()->isDefault());
    save(notice, QStringLiteral("install-notice-move"));
    notice.show();
    notice.stopRemindingBox()->setChecked(true);
    // Sent to the dialog itself, not to a button. After it the callback must have run exactly once
    // for the ticked box.
    QTest::keyClick(&notice, Qt::Key_Escape);
    EXPECT_EQ(suppressed, 1);
    EXPECT_FALSE(notice.isVisible());
}

TEST_F(InstallLocationNoticeTest, WithoutADestinationOnlyTheStepsShow) {
    auto probe = platform(false);
    AppRelocator relocator(*probe);
    InstallLocationNoticeModel model(AppInstallLocation::Status::diskImage, relocator,
                                     [this] { ++suppressed; });
    InstallLocationNotice notice(model);
    EXPECT_EQ(notice.moveButton(), nullptr);
    save(notice, QStringLiteral("install-notice-steps"));
    notice.show();
    QTest::keyClick(&notice, Qt::Key_Escape);
    // The box was not ticked, so closing with Escape alone must not suppress later notices.
    EXPECT_EQ(suppressed, 0);
}

TEST_F(InstallLocationNoticeTest, AFailedMoveShowsItsReasonAndEnablesTheControlsAgain) {
    auto probe = platform(true);
    AppRelocator relocator(*probe);
    InstallLocationNoticeModel model(AppInstallLocation::Status::unmoved, relocator,
                                     [this] { ++suppressed; });
    InstallLocationNotice notice(model);
    notice.show();
    // The copy fails: the bundle's program is gone.
    QFile::remove(home + QStringLiteral("/Downloads/P/bin/plumet"));
    QTest::keyClick(notice.moveButton(), Qt::Key_Return);
    // click() does nothing on a disabled button, so if Return has already started the move, this
    // does not start a second one.
    notice.moveButton()->click();
    // The copy has not run yet: it waits for the event loop, and the button stays disabled until
    // processEvents() below lets it run and fail.
    EXPECT_FALSE(notice.moveButton()->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(model.box(), InstallLocationNoticeModel::Box::failure);
    // Only the start is compared, up to the colon; the reason that follows is left open.
    EXPECT_TRUE(model.failure()->startsWith(QStringLiteral("Couldn't copy Plumet to ") + home +
                                            QStringLiteral("/Applications: ")));
    EXPECT_TRUE(notice.moveButton()->isEnabled());
    EXPECT_TRUE(notice.runFromHereButton()->isEnabled());
    save(notice, QStringLiteral("install-notice-failed"));
}
