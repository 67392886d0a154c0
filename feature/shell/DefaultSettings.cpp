/*
 * Gives a store that lacks them two starting values; a key that already holds something, whatever
 * its value, is left alone, so repeated calls change nothing.
 */
#include "shell/DefaultSettings.h"

#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

void registerDefaultSettings(SettingsStore& store) {
    if (!store.contains(StoredSettings::showInMenuBar.key)) {
        store.setValue(StoredSettings::showInMenuBar.key, true);
        qCDebug(Log::app(), "Set default showInMenuBar = true");
    }
    if (!store.contains(StoredSettings::hideFromDock.key)) {
        store.setValue(StoredSettings::hideFromDock.key, false);
        qCDebug(Log::app(), "Set default hideFromDock = false");
    }
}
