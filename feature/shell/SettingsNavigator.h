#pragma once

#include "shell/SettingsTab.h"

// Opens the Settings window at a tab, and carries the hand-over flag between
// the Settings window and the main window's save-permission check.
//
// Threading: GUI thread only.
class SettingsNavigator final {
public:
    static SettingsNavigator& shared();

    // WindowRouter::openSettings with `tab`.
    void open(SettingsTab tab);
    void openAbout() { open(SettingsTab::about); }

    // Set by the Settings window while its folder panel for a custom save
    // folder is open: the main window's check then leaves the choice to the
    // panel. Not stored.
    bool isChoosingCustomFolder = false;
};
