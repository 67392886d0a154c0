#include "shell/DefaultSettings.h"

#include "shell/Log.h"
#include "shell/SettingsStore.h"

void registerDefaultSettings(SettingsStore& store) {
    if (!store.contains(QStringLiteral("showInMenuBar"))) {
        store.setValue(QStringLiteral("showInMenuBar"), true);
        qCDebug(Log::app(), "Set default showInMenuBar = true");
    }
    if (!store.contains(QStringLiteral("hideFromDock"))) {
        store.setValue(QStringLiteral("hideFromDock"), false);
        qCDebug(Log::app(), "Set default hideFromDock = false");
    }
}
