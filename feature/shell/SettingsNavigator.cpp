/*
 * Hands a requested Settings tab straight to the shared window router, which opens it.
 */
#include "shell/SettingsNavigator.h"

#include "shell/WindowRouter.h"

SettingsNavigator& SettingsNavigator::shared() {
    static SettingsNavigator navigator;
    return navigator;
}

void SettingsNavigator::open(SettingsTab tab) {
    WindowRouter::shared().openSettings(tab);
}
