/*
 * Tests the menu bar, the export items and the tray menu by comparing their contents as plain text
 * and by triggering their actions. A fixture supplies one set of commands whose callbacks count or
 * record calls, so a triggered item shows up as a changed number or list. The export items take
 * their state from a slot tied to the window, while the tray menu opens windows through a router
 * shared by the whole process. Tests that fill this router empty it again at the end, so that no
 * action carries over.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "core/IsolatedSettings.h"
#include "shell/AppCommands.h"
#include "shell/ExportActionSlot.h"
#include "shell/UpdateCheckBridge.h"
#include "shell/WindowRouter.h"
#include "shell/views/MenuBuilder.h"
#include "shell/views/TrayController.h"
#include "shell/views/WindowManager.h"
#include "ui/WidgetApplication.h"

namespace {

// "Title\tShortcut" per item, "—" for a separator, "Title ▸" for a submenu.
QStringList describe(const QMenu* menu) {
    // Suffixes are added in a fixed order, arrow, shortcut, disabled mark, and the expected
    // strings rely on it: a disabled item with a shortcut reads "Export…", tab, "Ctrl+Shift+E
    // (disabled)".
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items.append(QStringLiteral("\u2014"));
            continue;
        }
        // As shown: "&&" is a literal ampersand.
        QString text = action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (action->menu()) text += QStringLiteral(" \u25B8");
        // shortcut() gives just the primary key sequence, so an alternative one does not appear
        // here and needs a check of its own.
        if (!action->shortcut().isEmpty())
            text += u'\t' + action->shortcut().toString(QKeySequence::NativeText);
        if (!action->isEnabled()) text += QStringLiteral(" (disabled)");
        items.append(text);
    }
    return items;
}

// Compares the whole raw text of the entry and gives null when none matches, which describe() does
// not accept.
QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions())
        if (action->text() == title) return action->menu();
    return nullptr;
}

class MenusTest : public ::testing::Test {
protected:
    // Qt cannot create a QWidget before a QApplication exists.
    void SetUp() override { plumet::test::ensureWidgetApplication(); }

    IsolatedSettings settings;
    QStringList opened;
    int quits = 0, whatsNew = 0, clears = 0, imports = 0;
    // Declared last, so it is destroyed before the counters and the list its callbacks write to.
    // One link has no scheme and one is empty, which gives the link check two kinds that must not
    // open.
    AppCommands commands{{[this] { ++whatsNew; },
                          {},
                          [this] { ++imports; },
                          [this] { ++clears; },
                          [this] { ++quits; },
                          [this](const QUrl& url) { opened.append(url.toString()); }},
                         AppCommands::Links{QUrl(QStringLiteral("https://example.com/help")),
                                            QUrl(QStringLiteral("not a link")),
                                            QUrl(QStringLiteral("https://example.com/privacy")), QUrl()}};
};

}  // namespace

TEST_F(MenusTest, EachWindowGetsTheApplicationFileAndHelpMenus) {
    QMainWindow window;
    QMenuBar* bar = MenuBuilder::install(&window, commands);
    QStringList titles;
    for (QAction* action : bar->actions()) titles.append(action->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Plumet"), QStringLiteral("File"), QStringLiteral("Help")}));

    EXPECT_EQ(describe(menuTitled(bar, QStringLiteral("Plumet"))),
              (QStringList{QStringLiteral("About Plumet"), QStringLiteral("What's New\u2026"),
                           QStringLiteral("Check for Updates\u2026 (disabled)"), QStringLiteral("\u2014"),
                           QStringLiteral("Settings\u2026\tCtrl+,"), QStringLiteral("\u2014"),
                           QStringLiteral("Quit Plumet\tCtrl+Q")}));
    // This window has no export slot, so both export items start disabled.
    EXPECT_EQ(describe(menuTitled(bar, QStringLiteral("File"))),
              (QStringList{QStringLiteral("New Window\tCtrl+N"), QStringLiteral("Open...\tCtrl+O"),
                           QStringLiteral("Close Window\tCtrl+W"), QStringLiteral("\u2014"),
                           QStringLiteral("Export\u2026\tCtrl+Shift+E (disabled)"),
                           QStringLiteral("Export As \u25B8 (disabled)")}));
    EXPECT_EQ(
        describe(menuTitled(bar, QStringLiteral("Help"))),
        (QStringList{QStringLiteral("Plumet Help\tCtrl+?"), QStringLiteral("Report an Issue..."),
                     QStringLiteral("Privacy Policy"), QStringLiteral("Terms & Conditions"),
                     QStringLiteral("\u2014"), QStringLiteral("More Apps from Harrowmark \u25B8"),
                     QStringLiteral("\u2014"), QStringLiteral("Clear All Settings\tCtrl+Alt+Shift+K")}));
    // F1 is a second shortcut of the help command, which the text comparison above cannot show.
    EXPECT_TRUE(commands.help()->shortcuts().contains(QKeySequence(Qt::Key_F1)));

    // Links open only when they are absolute URLs.
    commands.help()->trigger();
    commands.reportIssue()->trigger();
    commands.terms()->trigger();
    // Three commands were triggered; a single entry shows that the other two were dropped.
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.com/help")});
    // The command starts out disabled, so it is enabled first; otherwise the check below would
    // pass even if the setter did nothing.
    commands.checkForUpdates()->setEnabled(true);
    commands.setCanCheckForUpdates(false);
    EXPECT_FALSE(commands.checkForUpdates()->isEnabled());
}

TEST_F(MenusTest, ExportItemsFollowTheWindowsSlot) {
    QMainWindow window;
    auto* slot = new ExportActionSlot(&window);
    QMenuBar* bar = MenuBuilder::install(&window, commands);
    QMenu* file = menuTitled(bar, QStringLiteral("File"));
    // Separators count as actions: New Window, Open and Close Window are 0 to 2, the separator is
    // 3, Export is 4 and Export As is 5.
    QAction* exportAll = file->actions().at(4);
    QMenu* exportAs = file->actions().at(5)->menu();
    ASSERT_TRUE(exportAs);
    QStringList asItems;
    for (QAction* action : exportAs->actions()) asItems.append(action->text());
    EXPECT_EQ(asItems, (QStringList{QStringLiteral("Outline\u2026"), QStringLiteral("Cut file\u2026"),
                                    QStringLiteral("Layered\u2026")}));

    window.show();
    // Qt matches window shortcuts against the active window, hence the wait for exposure and the
    // activation before the key press.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // Empty slot: disabled, and the shortcut does nothing.
    QList<std::optional<ExportProfile>> performed;
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(exportAll->isEnabled());
    exportAll->trigger();
    EXPECT_TRUE(performed.isEmpty());

    slot->setAction(
        ExportAction{[&performed](const std::optional<ExportProfile>& p) { performed.append(p); }});
    EXPECT_TRUE(exportAll->isEnabled());
    EXPECT_TRUE(exportAs->menuAction()->isEnabled());
    // Index 1 is "Cut file…", which passes its own profile; plain Export passes none, so the
    // callback can tell a chosen format from the default command.
    exportAs->actions().at(1)->trigger();
    exportAll->trigger();
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(performed.size(), 2);
    EXPECT_EQ(performed[0], ExportProfile(ExportProfile::cutFile));
    EXPECT_EQ(performed[1], std::nullopt);

    // Emptying the slot must disable the item again, so the state is followed in both directions.
    slot->setAction(std::nullopt);
    EXPECT_FALSE(exportAll->isEnabled());
}

TEST_F(MenusTest, TrayMenuWorksBeforeAnyMainWindowAndRegistersTheRouter) {
    // Empty functions count as no actions. Clearing first makes the later hasActions() check
    // independent of tests that ran before.
    WindowRouter::shared().registerActions({}, {});
    WindowManager windows;
    UpdateCheckBridge bridge;
    int added = 0, quitRequests = 0;
    // The callbacks serve Add Images, Quit and the question whether a tray is available. Answering
    // false keeps the icon hidden, yet the menu is still built and usable.
    TrayController tray(windows, settings.store(), bridge,
                        {[&added] { ++added; }, [&quitRequests] { ++quitRequests; }, [] { return false; }});
    EXPECT_FALSE(tray.isVisible()) << "no tray on this desktop";
    EXPECT_EQ(describe(tray.menu()),
              (QStringList{QStringLiteral("Open Plumet"), QStringLiteral("Add Images\u2026"),
                           QStringLiteral("\u2014"), QStringLiteral("Settings\u2026\tCtrl+,"),
                           QStringLiteral("Check for Updates\u2026 (disabled)"), QStringLiteral("\u2014"),
                           QStringLiteral("Quit Plumet\tCtrl+Q")}));
    bridge.setCanCheck(true);
    // Index 4 is Check for Updates, as the separator at 2 is counted.
    EXPECT_TRUE(tray.menu()->actions().at(4)->isEnabled());

    EXPECT_FALSE(WindowRouter::shared().hasActions());
    // Registration hangs on this signal, so emitting it is enough and the menu need not really
    // open.
    emit tray.menu()->aboutToShow();
    EXPECT_TRUE(WindowRouter::shared().hasActions());
    WindowRouter::shared().openMain();
    EXPECT_TRUE(windows.mainWindow()->isVisible());

    // Indices 1 and 6 are Add Images and Quit, counting the separators at 2 and 5.
    tray.menu()->actions().at(1)->trigger();
    tray.menu()->actions().at(6)->trigger();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(quitRequests, 1);
    // A missing tray must not be written back as a choice of the user: the key stays absent from
    // the store.
    EXPECT_FALSE(settings.store().contains(QStringLiteral("showInMenuBar")))
        << "the setting is kept as it was";
    // The shared router outlives this test and its local window manager, so the actions registered
    // for them are cleared.
    WindowRouter::shared().registerActions({}, {});
}

TEST_F(MenusTest, ALeftClickOnTheTrayIconOpensItsMenu) {
    WindowManager windows;
    UpdateCheckBridge bridge;
    TrayController tray(windows, settings.store(), bridge, {{}, {}, [] { return true; }});
    // The icon is looked up among the controller's child objects so that clicks can be imitated by
    // emitting its signal.
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(tray.isVisible());
    emit icon->activated(QSystemTrayIcon::Context);
    // Pending events run first, so the menu is not found hidden merely because the check came too
    // early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tray.menu()->isVisible()) << "the system shows the context menu itself";
    emit icon->activated(QSystemTrayIcon::Trigger);
    // Polls while events are processed, since the popup need not be visible as soon as the signal
    // returns.
    QTRY_VERIFY(tray.menu()->isVisible());
    EXPECT_TRUE(WindowRouter::shared().hasActions()) << "its items can open windows";
    tray.menu()->hide();
    WindowRouter::shared().registerActions({}, {});
}
