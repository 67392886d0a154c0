#pragma once

#include <QString>
#include <functional>

class Alerts;
class SettingsStore;

// The "Clear All Settings" command: after a confirmation it removes every
// stored setting and the folder bookmarks and asks for a restart. Every
// reader then falls back to its own default. Logs under "plumet.app".
//
// Threading: GUI thread only; returns when the last alert is dismissed.
struct ClearAllSettings {
    Alerts& alerts;
    SettingsStore& store;
    // The application's identifier; nothing happens when it is empty.
    QString identifier;
    // Clears the stored folder bookmarks (queued; runs while the second
    // alert shows).
    std::function<void()> clearAllBookmarks;

    void run() const;
};
