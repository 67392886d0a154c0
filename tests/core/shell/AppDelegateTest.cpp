/*
 * Checks how AppDelegate sorts launch arguments into files and links, and what each way in then
 * does with them. The fixture puts recorders in place of the shared WindowRouter's actions and the
 * delegate's file intake; both write to one list, so a test can compare the order of window
 * openings and file hand-overs. File hand-overs and launch steps are queued, so tests call
 * settle() before they read that list. Captured log lines show which entry point a call went
 * through.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "core/IsolatedSettings.h"
#include "core/shell/LogCapture.h"
#include "shell/AppDelegate.h"
#include "shell/WindowRouter.h"
#include "support/GuiApplication.h"

namespace {

// Records the router's main-window openings and the file hand-over in one
// sequence, so that their order shows.
class AppDelegateTest : public ::testing::Test {
protected:
    // The file a.png is created empty. The intake is faked in these tests, so nothing here depends
    // on its content.
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        ASSERT_TRUE(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("a.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The action captures this fixture, while the router is shared by the whole process, so
        // each SetUp needs the matching TearDown.
        WindowRouter::shared().registerActions(
            [this](const QString& id, const std::optional<QUuid>&) {
                events.append(QStringLiteral("open ") + id);
            },
            [] {});
    }
    // Empty actions replace the recorder before the fixture goes away. Otherwise a later call to
    // the router would write to a destroyed list.
    void TearDown() override { WindowRouter::shared().registerActions({}, {}); }

    // Builds an intake whose first callback notes the incoming URLs and returns the given
    // expansion whatever they were. The second adds one entry per hand-over, such as "add
    // a.png,b.png", so two files handed over separately would show as two entries. Both capture
    // the fixture, so a delegate using them must not outlive it.
    AppDelegate::FileIntake intake(QList<QUrl> expansion) {
        return {[this, expansion](const QList<QUrl>& urls) {
                    expanded += urls;
                    return expansion;
                },
                [this](const QList<QUrl>& files) {
                    QStringList names;
                    for (const QUrl& url : files) names.append(url.fileName());
                    events.append(QStringLiteral("add ") + names.join(u','));
                },
                {},
                {}};
    }
    // Delivers the calls posted so far. A check made before it sees only what happened inside the
    // call itself.
    void settle() { QCoreApplication::processEvents(); }

    IsolatedSettings settings;
    QTemporaryDir folder;
    QStringList events;
    // Holds what went into the expansion, not what came out of it.
    QList<QUrl> expanded;
};

}  // namespace

TEST_F(AppDelegateTest, ClassifiesArgumentsAsFilesLinksOrOptions) {
    const QString w = folder.path();
    struct Case {
        QString argument;
        QStringList files;
        QStringList urls;
    };
    // A relative name is joined to the folder even when no such file exists, as missing.png shows.
    // With a leading dash, existence decides: -x.png is created below and counts as a file, while
    // -missing.png ends up in neither list.
    const QList<Case> cases{
        {QStringLiteral("a.png"), {w + QStringLiteral("/a.png")}, {}},
        {w + QStringLiteral("/a.png"), {w + QStringLiteral("/a.png")}, {}},
        {QStringLiteral("file:///x/b.png"), {QStringLiteral("/x/b.png")}, {}},
        {QStringLiteral("missing.png"), {w + QStringLiteral("/missing.png")}, {}},
        {QStringLiteral("plumet://new/x?y=1"), {}, {QStringLiteral("plumet://new/x?y=1")}},
        {QStringLiteral("https://new"), {}, {QStringLiteral("https://new")}},
        // Another machine's file is no local path.
        {QStringLiteral("file://otherhost/x.png"), {}, {QStringLiteral("file://otherhost/x.png")}},
        {QStringLiteral("--uitesting"), {}, {}},
        {QStringLiteral("-x"), {}, {}},
        // An option-like name of a file that is there is that file.
        {QStringLiteral("-x.png"), {w + QStringLiteral("/-x.png")}, {}},
        {QStringLiteral("-missing.png"), {}, {}},
    };
    // Opening for writing creates the file, which has to be there before classify looks for it.
    QFile dashed(folder.filePath(QStringLiteral("-x.png")));
    ASSERT_TRUE(dashed.open(QIODevice::WriteOnly));
    for (const Case& c : cases) {
        // One argument goes in at a time, so a failure names the row that caused it.
        const AppDelegate::Items items = AppDelegate::classify({c.argument}, w);
        QStringList files;
        for (const QUrl& url : items.files) files.append(url.toLocalFile());
        EXPECT_EQ(files, c.files) << c.argument.toStdString();
        EXPECT_EQ(items.urls, c.urls) << c.argument.toStdString();
    }
}

TEST_F(AppDelegateTest, AWorkingFolderThatIsNoAbsolutePathResolvesNoRelativeItem) {
    // With "w" as the folder, a.png has no absolute base and is dropped from both lists. The
    // absolute path and the link need no folder and stay.
    const AppDelegate::Items items = AppDelegate::classify(
        {QStringLiteral("a.png"), QStringLiteral("/x/b.png"), QStringLiteral("plumet://main")},
        QStringLiteral("w"));
    EXPECT_EQ(items.files, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/x/b.png"))});
    EXPECT_EQ(items.urls, QStringList{QStringLiteral("plumet://main")});
}

TEST_F(AppDelegateTest, OnlyPlumetNewOrMainOpensTheMainWindow) {
    struct Case {
        QString text;
        bool opensMain;
    };
    const QList<Case> cases{
        {QStringLiteral("plumet://new/x?y=1"), true}, {QStringLiteral("plumet://main"), true},
        {QStringLiteral("plumet://main#top"), true},  {QStringLiteral("PLUMET://new"), false},
        {QStringLiteral("plumet://NEW"), false},      {QStringLiteral("https://new"), false},
        {QStringLiteral("plumet://other"), false},    {QStringLiteral("plumet:new"), false},
        {QStringLiteral("plumet://newer"), false},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps the lines of earlier rows out of the comparison.
        LogCapture log;
        events.clear();
        AppDelegate::handleOpenURL(c.text);
        const QStringList expectedLog = c.opensMain ? QStringList{QStringLiteral("Received URL: ") + c.text}
                                                    : QStringList{QStringLiteral("Received URL: ") + c.text,
                                                                  QStringLiteral("Unhandled URL: ") + c.text};
        EXPECT_EQ(log.texts(), expectedLog) << c.text.toStdString();
        // There is no settle() before this check: a link opens the window inside the call, unlike
        // a file.
        EXPECT_EQ(events, c.opensMain ? QStringList{QStringLiteral("open main")} : QStringList{})
            << c.text.toStdString();
    }
}

TEST_F(AppDelegateTest, ExpandedFilesAreHandedOverAfterTheMainWindowOpens) {
    AppDelegate delegate({QStringLiteral("plumet")});
    const QList<QUrl> two{QUrl::fromLocalFile(QStringLiteral("/w/a.png")),
                          QUrl::fromLocalFile(QStringLiteral("/w/b.png"))};
    // The expansion is fixed, so the folder /w and its two files need not exist.
    delegate.setFileIntake(intake(two));
    EXPECT_TRUE(delegate.handleFileOpening({QUrl::fromLocalFile(QStringLiteral("/w"))}));
    // The window opening waits as well, since not even "open main" has been recorded yet.
    EXPECT_TRUE(events.isEmpty()) << "handed over only after the call returned";
    settle();
    EXPECT_EQ(events, (QStringList{QStringLiteral("open main"), QStringLiteral("add a.png,b.png")}));
}

TEST_F(AppDelegateTest, NothingLeftAfterExpansionOpensNoWindow) {
    AppDelegate delegate({QStringLiteral("plumet")});
    delegate.setFileIntake(intake({}));
    LogCapture log;
    EXPECT_FALSE(delegate.openFile(QStringLiteral("/w/notes.txt")));
    // Events are run before the check, so that a wrongly queued opening would show up.
    settle();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("No valid image files found")), 1);
}

TEST_F(AppDelegateTest, LaunchArgumentsTakeTheirRoads) {
    const QString a = folder.filePath(QStringLiteral("a.png"));
    AppDelegate delegate({QStringLiteral("plumet")});
    delegate.setFileIntake(intake({QUrl::fromLocalFile(a)}));
    LogCapture log;
    delegate.handleLaunchArguments({QStringLiteral("a.png"), QStringLiteral("plumet://main")}, folder.path());
    settle();
    EXPECT_EQ(log.count(QStringLiteral("AppDelegate: openFile called with: ") + a), 1);
    EXPECT_EQ(expanded, QList<QUrl>{QUrl::fromLocalFile(a)});
    // The window opens twice, once for the link and once ahead of the file hand-over.
    EXPECT_EQ(events, (QStringList{QStringLiteral("open main"), QStringLiteral("open main"),
                                   QStringLiteral("add a.png")}));

    // Several files go together; a forwarded launch uses open(urls).
    log.clear();
    expanded.clear();
    delegate.handleLaunchArguments({QStringLiteral("a.png"), QStringLiteral("b.png")}, folder.path());
    EXPECT_EQ(log.count(QStringLiteral("AppDelegate: openFiles called with 2 files")), 1);
    // Two URLs went in, though the fake expansion returns just a.png. The check needs no settle()
    // because expansion happens during the call.
    EXPECT_EQ(expanded.size(), 2);
    delegate.handleForwardedArguments({QStringLiteral("a.png")}, folder.path());
    EXPECT_EQ(log.count(QStringLiteral("AppDelegate: application(_:open:) called with 1 URLs")), 1);
}

// A link that opens nothing is handed to the intake, which tells the user.
TEST_F(AppDelegateTest, LinksThatOpenNothingReachTheIntake) {
    AppDelegate delegate({QStringLiteral("plumet")});
    QList<QUrl> handed;
    // Just the hand-over callback is set, as the arguments in this test are links without any
    // file.
    delegate.setFileIntake({{}, [&](const QList<QUrl>& urls) { handed += urls; }, {}, {}});
    delegate.handleLaunchArguments(
        {QStringLiteral("https://example.com/a.png"), QStringLiteral("plumet://main")}, folder.path());
    delegate.handleForwardedArguments({QStringLiteral("plumet://other")}, folder.path());
    settle();
    EXPECT_EQ(handed, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png")),
                                   QUrl(QStringLiteral("plumet://other"))}));
}

TEST_F(AppDelegateTest, UiTestingLaunchIgnoresOpenFileOnly) {
    const QUrl a = QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.png")));
    AppDelegate delegate({QStringLiteral("plumet"), QStringLiteral("--uitesting")});
    delegate.setFileIntake(intake({a}));
    LogCapture log;
    delegate.handleLaunchArguments({QStringLiteral("--uitesting"), QStringLiteral("a.png")}, folder.path());
    settle();
    EXPECT_EQ(log.count(QStringLiteral("Skipping file opening in UI testing mode")), 1);
    // The skip comes before expansion, so the file never reaches the intake at all.
    EXPECT_TRUE(expanded.isEmpty());
    EXPECT_TRUE(events.isEmpty());
    // The other ways in still open files.
    delegate.open({a});
    settle();
    EXPECT_EQ(events, (QStringList{QStringLiteral("open main"), QStringLiteral("add a.png")}));
}

TEST_F(AppDelegateTest, APlainSecondLaunchOpensTheMainWindowOnlyWhenNoneIsVisible) {
    AppDelegate delegate({QStringLiteral("plumet")});
    delegate.setFileIntake(intake({}));
    // A tray icon's window does not count.
    QWindow trayIcon;
    // The window is visible, but bypasses the window manager. That makes it the case which must
    // not count as an open window.
    trayIcon.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    trayIcon.show();
    // An empty argument list stands for a second launch without files or links.
    delegate.handleForwardedArguments({}, folder.path());
    settle();
    EXPECT_EQ(events, QStringList{QStringLiteral("open main")});

    // A visible window (here: not the focused one) is brought forward instead.
    events.clear();
    QWindow settingsWindow;
    settingsWindow.show();
    QWindow other;
    other.show();
    other.requestActivate();
    // Activation is asynchronous, so the test waits until the focus has really moved. Without the
    // wait, the settings window might still hold it and the last check would prove nothing.
    QTRY_COMPARE(QGuiApplication::focusWindow(), &other);
    // Hiding this window leaves the settings window as the one ordinary window still visible.
    other.hide();
    delegate.handleForwardedArguments({}, folder.path());
    settle();
    EXPECT_TRUE(events.isEmpty()) << events.join(u", ").toStdString();
    QTRY_COMPARE(QGuiApplication::focusWindow(), &settingsWindow);
}

TEST_F(AppDelegateTest, LaunchStepsRunInOrderAndTheSetupOnlyOnce) {
    AppDelegate delegate({QStringLiteral("plumet")});
    int activations = 0;
    delegate.setActivateApplication([&activations] { ++activations; });
    // Both steps write to the same list, so the later comparison also proves that they run in the
    // order they were added.
    delegate.addDidFinishLaunchingStep([this] { events.append(QStringLiteral("dock")); });
    delegate.addDidFinishLaunchingStep([this] { events.append(QStringLiteral("whats new")); });
    LogCapture log;
    delegate.willFinishLaunching();
    delegate.didFinishLaunching();
    EXPECT_TRUE(events.isEmpty()) << "queued, not run inside the call";
    settle();
    EXPECT_EQ(events, (QStringList{QStringLiteral("dock"), QStringLiteral("whats new")}));
    delegate.finishAppleEventsSetup();
    delegate.finishAppleEventsSetup();
    // Of the two setup calls, one activates the application and the other just logs that it skips.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(log.count(QStringLiteral("AppDelegate: Apple Events already set up, skipping")), 1);
    // The capture starts before willFinishLaunching, so its line has to be the very first.
    EXPECT_EQ(log.texts().first(), QStringLiteral("AppDelegate: applicationWillFinishLaunching"));
}
