/*
 * Checks that registering the defaults writes and logs a value just for keys the store lacks, so
 * that a user's choice survives later starts.
 */
#include <gtest/gtest.h>

#include "core/IsolatedSettings.h"
#include "core/shell/LogCapture.h"
#include "shell/DefaultSettings.h"

TEST(DefaultSettings, FirstStartWritesTheTwoKeysOnceAndLogsEach) {
    IsolatedSettings settings;
    LogCapture log;
    registerDefaultSettings(settings.store());
    EXPECT_EQ(settings.store().value(QStringLiteral("showInMenuBar")), QVariant(true));
    EXPECT_EQ(settings.store().value(QStringLiteral("hideFromDock")), QVariant(false));
    EXPECT_EQ(log.texts(), (QStringList{QStringLiteral("Set default showInMenuBar = true"),
                                        QStringLiteral("Set default hideFromDock = false")}));

    // A second start, as a new process would see the file.
    SettingsStore& reopened = settings.reopen();
    log.clear();
    int writes = 0;
    // Connected after the first registration, so it counts just the writes of the second, which
    // must be none.
    QObject::connect(&reopened, &SettingsStore::changed, [&writes] { ++writes; });
    registerDefaultSettings(reopened);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(log.texts().isEmpty());
}

TEST(DefaultSettings, AStoredValueOfAnyKindCountsAsPresent) {
    IsolatedSettings settings;
    // Text where a yes-or-no value belongs is still kept, because presence decides and not type.
    settings.store().setValue(QStringLiteral("hideFromDock"), QStringLiteral("x"));
    settings.store().setValue(QStringLiteral("showInMenuBar"), false);
    registerDefaultSettings(settings.store());
    EXPECT_EQ(settings.store().stringValue(QStringLiteral("hideFromDock")), QStringLiteral("x"));
    // The fallback passed here is true, so a false result can come just from the stored value.
    EXPECT_FALSE(settings.store().boolValue(QStringLiteral("showInMenuBar"), true));
}
