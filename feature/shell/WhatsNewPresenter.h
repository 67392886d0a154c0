#pragma once

#include <QString>

class SettingsStore;

// The What's New window of the maker's changelog package, as the shell uses
// it: made with the application's name and its changelog feed; one window,
// built on first use and kept.
//
// Threading: GUI thread only.
class WhatsNewPresenter {
public:
    virtual ~WhatsNewPresenter() = default;
    // Fronts the window, building it on first use.
    virtual void show() = 0;
    // Stores `currentVersion` as the last seen one, then shows the window
    // when another version had been seen before.
    virtual void showIfUpdated(const QString& currentVersion, SettingsStore& store) = 0;
};
