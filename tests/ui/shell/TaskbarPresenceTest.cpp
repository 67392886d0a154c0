/*
 * Follows one setting from its checkbox to the taskbar hint on open windows, with the settings
 * window and the controller working on the same store. Changes are polled for, since they may
 * arrive through the event loop.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "shell/DockVisibilityController.h"
#include "shell/StoredSettings.h"
#include "shell/views/TaskbarPresence.h"
#include "shell/views/WindowManager.h"
#include "ui/WidgetApplication.h"
#include "ui/settingswindow/TestSettingsWindow.h"

TEST(TaskbarPresence, HideFromTheTaskbarSetsAndClearsTheHintLive) {
    plumet::test::ensureWidgetApplication();
    plumet::test::TestSettingsWindow settings;
    SettingsStore& store = settings.settings.store();
    // The tray icon is switched on first because hiding from the taskbar takes effect only along
    // with it.
    StoredSettings::showInMenuBar.write(store, true);
    DockVisibilityController controller(store);
    controller.apply();
    TaskbarPresence presence(controller);
    WindowManager windows;
    windows.showMain();
    QWidget* main = windows.mainWindow();
    ASSERT_TRUE(main && main->isVisible());
    settings.view.show();

    QCheckBox* hide = settings.checkBox(QStringLiteral("Hide from the taskbar"));
    ASSERT_NE(hide, nullptr);
    ASSERT_TRUE(hide->isEnabled());
    EXPECT_FALSE(TaskbarPresence::skipsTaskbar(main));
    hide->click();
    QTRY_VERIFY(TaskbarPresence::skipsTaskbar(main));
    EXPECT_TRUE(TaskbarPresence::skipsTaskbar(&settings.view));

    // A window shown while hidden from the taskbar is hidden as well.
    QWidget later;
    later.show();
    // Checked without polling: the hint must be in place by the time show() returns.
    EXPECT_TRUE(TaskbarPresence::skipsTaskbar(&later));

    // Without the tray icon Plumet must stay reachable: back on the taskbar.
    StoredSettings::showInMenuBar.write(store, false);
    QTRY_VERIFY(!TaskbarPresence::skipsTaskbar(main));
    // The checkbox was not touched meanwhile, so its choice applies again once the tray icon is
    // back.
    StoredSettings::showInMenuBar.write(store, true);
    QTRY_VERIFY(TaskbarPresence::skipsTaskbar(main));
    hide->click();
    QTRY_VERIFY(!TaskbarPresence::skipsTaskbar(main));
    EXPECT_FALSE(TaskbarPresence::skipsTaskbar(&later));
}
