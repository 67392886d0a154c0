/*
 * Checks how WindowRouter passes requests to the actions a window registered, and which settings
 * tab it leaves in the store. A Recorder supplies those actions and notes each call, so no real
 * window is opened. The router needs its actions registered before it can open a main or preview
 * window, whereas settings can also open through a separate fallback. The last tests cover the
 * shared navigator and router, and the strings that tabs are stored as.
 */
#include <gtest/gtest.h>

#include "core/IsolatedSettings.h"
#include "shell/SettingsNavigator.h"
#include "shell/SettingsTab.h"
#include "shell/WindowRouter.h"

namespace {

struct Recorder {
    QStringList opened;
    int settingsOpened = 0;
    int fallbackOpened = 0;
    // The returned action captures this recorder by pointer, so the recorder must outlive any call
    // through a router that holds it.
    WindowRouter::OpenWindowAction window() {
        return [this](const QString& id, const std::optional<QUuid>& value) {
            // A window without a value is noted by its id, such as "main"; one with a value as
            // "preview:" and the UUID without braces.
            opened.append(value ? id + u':' + value->toString(QUuid::WithoutBraces) : id);
        };
    }
    WindowRouter::OpenSettingsAction settings() {
        return [this] { ++settingsOpened; };
    }
};

}  // namespace

TEST(WindowRouter, OpensNothingBeforeAWindowRegisteredAndTheLastRegistrationWins) {
    WindowRouter router;
    // These early requests are dropped, not queued: the second recorder ends up with just the two
    // made after registration.
    router.openMain();
    router.openPreview(QUuid::createUuid());
    Recorder first, second;
    router.registerActions(first.window(), first.settings());
    router.registerActions(second.window(), second.settings());
    const QUuid task = QUuid::createUuid();
    router.openMain();
    router.openPreview(task);
    EXPECT_TRUE(first.opened.isEmpty());
    EXPECT_EQ(second.opened, (QStringList{QStringLiteral("main"),
                                          QStringLiteral("preview:") + task.toString(QUuid::WithoutBraces)}));
}

TEST(WindowRouter, OpenSettingsStoresAGivenTabAndKeepsTheStoredOneOtherwise) {
    // The router is handed no store, so the isolated one has to be in place before a tab is saved.
    IsolatedSettings settings;
    WindowRouter router;
    Recorder recorder;
    router.setSettingsFallback([&recorder] { ++recorder.fallbackOpened; });

    // No settings action yet: the window is opened directly.
    router.openSettings(SettingsTab::presets);
    EXPECT_EQ(recorder.fallbackOpened, 1);
    // The tab is stored on the fallback path too.
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("presets"));

    router.registerActions(recorder.window(), recorder.settings());
    router.openSettings();
    EXPECT_EQ(recorder.settingsOpened, 1);
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("presets"));
    router.openSettings(SettingsTab::about);
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("about"));
    // Still 1 from the first call: once a settings action is registered, it is used instead of the
    // fallback.
    EXPECT_EQ(recorder.fallbackOpened, 1);
}

TEST(WindowRouter, OpenSettingsWithoutATabOnAFreshInstallationStoresNothing) {
    IsolatedSettings settings;
    WindowRouter router;
    // Neither an action nor a fallback is set, so this also shows that the call copes with having
    // nothing to open.
    router.openSettings();
    EXPECT_FALSE(settings.store().contains(SettingsTabs::selectedTabKey));
}

TEST(SettingsNavigator, OpenAboutGoesThroughTheSharedRouter) {
    IsolatedSettings settings;
    Recorder recorder;
    WindowRouter::shared().registerActions(recorder.window(), recorder.settings());
    SettingsNavigator::shared().openAbout();
    EXPECT_EQ(settings.store().stringValue(SettingsTabs::selectedTabKey), QStringLiteral("about"));
    EXPECT_EQ(recorder.settingsOpened, 1);
    EXPECT_FALSE(SettingsNavigator::shared().isChoosingCustomFolder);
    // The shared router outlives this test, and its actions point to the local recorder. Leaving
    // them registered would let a later call write to a destroyed object.
    WindowRouter::shared().registerActions({}, {});
}

TEST(SettingsTab, RawValuesRoundTripAndNothingElseParses) {
    QStringList raw;
    for (SettingsTab tab : SettingsTabs::allCases()) {
        raw.append(SettingsTabs::rawValue(tab));
        EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(tab)), tab);
    }
    // Fixes both the order of the tabs and their exact strings. The strings are what the settings
    // hold, so renaming one would leave a tab saved earlier unreadable.
    EXPECT_EQ(raw,
              (QStringList{QStringLiteral("general"), QStringLiteral("presets"),
                           QStringLiteral("optimization"), QStringLiteral("apps"), QStringLiteral("about")}));
    // Matching is exact: a capital letter or a trailing space is enough to be refused.
    for (const QString& other : {QStringLiteral("About"), QStringLiteral(""), QStringLiteral("general ")})
        EXPECT_FALSE(SettingsTabs::fromRawValue(other)) << other.toStdString();
}
