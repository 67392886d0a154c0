#pragma once

#include <QObject>

class SettingsStore;

// Whether Plumet keeps a taskbar presence of its own (regular) or lives
// only in the system tray (accessory: `showInMenuBar` and `hideFromDock` both
// true; absent keys read false). The policy is computed, kept and re-applied
// after every settings change; taskbars list windows, so nothing is asked of
// the platform here.
//
// Threading: GUI thread only.
class DockVisibilityController final : public QObject {
    Q_OBJECT

public:
    enum class Policy { regular, accessory };

    static DockVisibilityController& shared();
    explicit DockVisibilityController(SettingsStore& store, QObject* parent = nullptr);

    // Applies the policy now; the first call also re-applies it (queued)
    // after every change of the store.
    void apply();
    // Sets the wanted policy when it differs from the current one.
    void updateActivationPolicy();

    Policy policy() const { return m_policy; }
    static Policy wantedPolicy(const SettingsStore& store);

signals:
    void policyChanged(DockVisibilityController::Policy policy);

private:
    SettingsStore& m_store;
    Policy m_policy = Policy::regular;
    bool m_observing = false;
};
