/*
 * Asks for confirmation, then empties the settings store at once and leaves the folder bookmarks
 * to a queued call. The store is synced before the second alert, so the reset has been passed on
 * by the time the user reads about it.
 */
#include "shell/ClearAllSettings.h"

#include <QCoreApplication>
#include <QTimer>

#include "shell/Alerts.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"

void ClearAllSettings::run() const {
    const int answer =
        alerts.run({QStringLiteral("Clear All Settings"),
                    QStringLiteral("This will reset all Plumet settings to their defaults, including "
                                   "presets, preferences, saved locations, and folder permissions. "
                                   "This cannot be undone."),
                    Alerts::Style::warning,
                    {QStringLiteral("Clear Settings"), QStringLiteral("Cancel")}});
    if (answer != 0) return;
    if (identifier.isEmpty()) return;

    // The callback is copied into the timer, so it does not depend on this object still existing
    // when the event loop runs it.
    QTimer::singleShot(0, QCoreApplication::instance(), [clear = clearAllBookmarks] {
        if (clear) clear();
        qCDebug(Log::app(), "Security-scoped bookmarks cleared");
    });
    store.removeAll();
    store.sync();
    qCDebug(Log::app(), "All settings cleared for bundle: %s", qUtf8Printable(identifier));

    alerts.run(
        {QStringLiteral("Settings Cleared"),
         QStringLiteral("All settings have been reset to defaults. Please restart Plumet for changes to take "
                        "full effect."),
         Alerts::Style::informational,
         {QStringLiteral("OK")}});
}
