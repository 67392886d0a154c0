#pragma once

#include <functional>

// The software-update framework as the update controller uses it. Linux
// builds ship none: NullUpdateBackend never can check and downloads nothing.
//
// Threading: GUI thread only.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    // Sets up the updater; it only runs when `startUpdater` is true.
    virtual void start(bool startUpdater) = 0;
    virtual void setAutomaticChecks(bool on) = 0;
    virtual void checkInBackground() = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    // Delivers the can-check state at once and after every change.
    virtual void observeCanCheck(std::function<void(bool)> observer) = 0;
};

class NullUpdateBackend final : public UpdateBackend {
public:
    void start(bool) override {}
    void setAutomaticChecks(bool) override {}
    void checkInBackground() override {}
    void checkForUpdates() override {}
    void observeCanCheck(std::function<void(bool)> observer) override {
        if (observer) observer(false);
    }
};
