/*
 * Tests how long windows live and how the router reaches them. The main and settings windows are
 * kept when closed, while a preview is deleted and built anew on the next request. The last test
 * runs a real event loop to see when closing the last window quits. The router belongs to the
 * fixture, so no shared state needs clearing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "batch/FileQueue.h"
#include "core/IsolatedSettings.h"
#include "shell/SettingsTab.h"
#include "shell/WindowRouter.h"
#include "shell/views/LastWindowPolicy.h"
#include "shell/views/StandInWindows.h"
#include "shell/views/WindowManager.h"
#include "ui/WidgetApplication.h"

namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override { plumet::test::ensureWidgetApplication(); }

    IsolatedSettings settings;
    WindowRouter router;
};

}  // namespace

TEST_F(WindowManagerTest, TheMainWindowIsMadeOnceAndRegistersTheRouterEachTimeItShows) {
    WindowManager windows(router);
    int made = 0, shown = 0;
    // The factory returns a bare widget, so the title and size checked below come from the
    // manager.
    windows.setMainWindowFactory([&made] {
        ++made;
        return new QWidget;
    });
    windows.setMainWindowShownHook([&shown] { ++shown; });

    router.openMain();
    EXPECT_EQ(made, 0) << "no window action registered yet";

    windows.showMain();
    QWidget* main = windows.mainWindow();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Plumet"));
    EXPECT_EQ(main->size(), QSize(940, 660));
    EXPECT_TRUE(router.hasActions());
    EXPECT_EQ(shown, 1);

    // The guard turns null if the widget is destroyed, which tells a hidden window from a deleted
    // one.
    QPointer<QWidget> guard(main);
    main->close();
    EXPECT_TRUE(guard) << "closing hides the main window";
    EXPECT_FALSE(main->isVisible());
    router.openMain();
    EXPECT_EQ(windows.mainWindow(), main);
    EXPECT_TRUE(main->isVisible());
    // Two openings, one construction: the factory ran once, the shown hook twice.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shown, 2);
}

TEST_F(WindowManagerTest, OnePreviewWindowPerTaskDeletedWhenClosed) {
    WindowManager windows(router);
    QList<std::optional<QUuid>> built;
    windows.setPreviewWindowFactory([&built](const std::optional<QUuid>& id) {
        built.append(id);
        return new QWidget;
    });
    // No main window is shown here to register the actions, so it is done by hand.
    windows.registerRouterActions();
    const QUuid task = QUuid::createUuid();
    router.openPreview(task);
    router.openPreview(task);
    // The second request for the same task found the open window instead of building another.
    ASSERT_EQ(built.size(), 1);
    QPointer<QWidget> preview = windows.previewWindow(task);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(1000, 760));
    EXPECT_EQ(windows.previewWindowCount(), 1);

    windows.showPreview(std::nullopt);
    EXPECT_EQ(built.last(), std::nullopt) << "a window is built also for no task";
    EXPECT_EQ(windows.previewWindowCount(), 2);

    preview->close();
    // Deletion on close is deferred to the event loop, so the test waits for it before asking for
    // the task again.
    EXPECT_TRUE(QTest::qWaitFor([&preview] { return preview.isNull(); }));
    router.openPreview(task);
    // The three builds are the task, no task, and the task again after its window was deleted.
    EXPECT_EQ(built.size(), 3);
}

TEST_F(WindowManagerTest, SettingsOpenOnTheStoredTabAndFollowIt) {
    WindowManager windows(router);
    // Stored before the window exists, so the window has to pick it up when it is made.
    settings.store().setValue(SettingsTabs::selectedTabKey, QStringLiteral("presets"));
    // No action registered: the router opens the window directly.
    router.openSettings();
    auto* window = qobject_cast<StandInSettingsWindow*>(windows.settingsWindow());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->currentTab(), QStringLiteral("presets"));

    windows.registerRouterActions();
    // Naming a tab both switches the window already open and replaces the stored choice.
    router.openSettings(SettingsTab::about);
    EXPECT_EQ(window->currentTab(), QStringLiteral("about"));
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("about"));

    window->close();
    router.openSettings();
    EXPECT_EQ(windows.settingsWindow(), window) << "kept when closed";
    EXPECT_EQ(window->currentTab(), QStringLiteral("about"));

    // Choosing a tab in the window stores it.
    window->findChild<QTabWidget*>()->setCurrentIndex(1);
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("presets"));
}

TEST_F(WindowManagerTest, ClosingTheLastWindowQuitsUnlessTheTrayKeepsTheApplication) {
    bool trayVisible = false;
    int quits = 0;
    // Both callbacks hold references to locals, so the flag is read afresh at each decision and
    // the policy must be deleted before the test returns.
    auto* policy = new LastWindowPolicy(
        *qApp, [&trayVisible] { return trayVisible; }, [&quits] { ++quits; });
    WindowManager windows(router);
    // The last-window signal comes only from a running event loop.
    QTimer::singleShot(0, qApp, [&] {
        windows.showMain();
        windows.mainWindow()->close();
        // The first close happened without a tray and counts as a quit; the second, with the tray
        // visible, must not.
        trayVisible = true;
        windows.showMain();
        windows.mainWindow()->close();
        // Leaving the loop is queued too, so events already posted by the closes can run first.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    EXPECT_EQ(quits, 1);
    delete policy;
}
