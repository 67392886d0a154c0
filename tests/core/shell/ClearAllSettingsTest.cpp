/*
 * Checks the command that clears all settings after asking the user. It runs against an isolated
 * store, with scripted alerts in place of real ones and a counter in place of the bookmark
 * clearing. A confirmed run removes the keys, then shows a second alert, and by the time that one
 * is showing the bookmarks must be cleared too. Cancelling, or having no identifier, must leave
 * both store and counter untouched.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/IsolatedSettings.h"
#include "core/shell/LogCapture.h"
#include "shell/Alerts.h"
#include "shell/ClearAllSettings.h"
#include "support/GuiApplication.h"

namespace {

// Answers each alert from a script and records what was shown, including
// the log lines written while it showed.
class ScriptedAlerts final : public Alerts {
public:
    // Button indexes, used from the front: 0 is "Clear Settings" and 1 is "Cancel" in the first
    // alert. Once the list is empty, run() returns -1, which is no button.
    QList<int> answers;
    QList<Alert> shown;
    std::function<void()> whileShowing;

    // The alert is recorded before the hook runs, and the answer is taken last, as with a user who
    // replies after the alert has appeared.
    int run(const Alert& alert) override {
        shown.append(alert);
        if (whileShowing) whileShowing();
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
};

class ClearAllSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        // Every key gets the same text, since the tests look at presence and not at the kind of
        // value.
        for (const char* key : {"conversionPreset", "customFolderBookmark", "showInMenuBar", "CustomPresets"})
            settings.store().setValue(QString::fromLatin1(key), QStringLiteral("x"));
    }
    ClearAllSettings command(ScriptedAlerts& alerts,
                             QString identifier = QStringLiteral("com.example.plumet")) {
        return {alerts, settings.store(), identifier, [this] { ++bookmarkClears; }};
    }

    IsolatedSettings settings;
    int bookmarkClears = 0;
};

}  // namespace

TEST_F(ClearAllSettingsTest, CancelKeepsEveryKey) {
    ScriptedAlerts alerts;
    alerts.answers = {1};
    command(alerts).run();
    // Runs queued work, so that a bookmark clearing posted in spite of the cancel would be
    // counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, QStringLiteral("Clear All Settings"));
    EXPECT_EQ(alerts.shown[0].buttons,
              (QStringList{QStringLiteral("Clear Settings"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alerts.shown[0].style, Alerts::Style::warning);
    EXPECT_TRUE(settings.store().contains(QStringLiteral("conversionPreset")));
    EXPECT_EQ(bookmarkClears, 0);
}

TEST_F(ClearAllSettingsTest, ConfirmingRemovesEverythingThenClearsBookmarksWhileTheSecondAlertShows) {
    LogCapture log;
    ScriptedAlerts alerts;
    // Two runs with two alerts each use up four answers.
    alerts.answers = {0, 0, 0, 0};
    QStringList logWhileShowing;
    alerts.whileShowing = [&] {
        // A modal alert runs the event loop.
        QCoreApplication::processEvents();
        // Each alert overwrites the list, so after the first run it holds what had been logged by
        // the second alert.
        logWhileShowing = log.texts();
    };
    QStringList changed;
    QObject::connect(&settings.store(), &SettingsStore::changed,
                     [&changed](const QString& key) { changed.append(key); });

    command(alerts).run();
    EXPECT_TRUE(settings.store().value(QStringLiteral("conversionPreset")).isNull());
    EXPECT_TRUE(settings.reopen().value(QStringLiteral("customFolderBookmark")).isNull()) << "written out";
    // The order of removal is left open. Sorting is by character code, which puts the capital C of
    // CustomPresets first.
    changed.sort();
    EXPECT_EQ(changed,
              (QStringList{QStringLiteral("CustomPresets"), QStringLiteral("conversionPreset"),
                           QStringLiteral("customFolderBookmark"), QStringLiteral("showInMenuBar")}));
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].message, QStringLiteral("Settings Cleared"));
    EXPECT_EQ(alerts.shown[1].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(alerts.shown[1].style, Alerts::Style::informational);
    EXPECT_EQ(logWhileShowing,
              (QStringList{QStringLiteral("All settings cleared for bundle: com.example.plumet"),
                           QStringLiteral("Security-scoped bookmarks cleared")}));
    EXPECT_EQ(bookmarkClears, 1);

    // Again: nothing left to remove, both alerts and both lines all the same.
    log.clear();
    ClearAllSettings{alerts, settings.store(), QStringLiteral("com.example.plumet"),
                     [this] { ++bookmarkClears; }}
        .run();
    // The list of alerts keeps growing across runs: two from the first and two from this one.
    EXPECT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(bookmarkClears, 2);
    EXPECT_EQ(log.texts().size(), 2);
}

TEST_F(ClearAllSettingsTest, NoIdentifierChangesNothing) {
    ScriptedAlerts alerts;
    alerts.answers = {0};
    command(alerts, QString()).run();
    QCoreApplication::processEvents();
    // The answer 0 confirms, yet the run ends after the first alert and removes nothing.
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(settings.store().contains(QStringLiteral("conversionPreset")));
    EXPECT_EQ(bookmarkClears, 0);
}
