/*
 * Derives the policy from two stored settings and announces it only when it differs from the one
 * kept. Since the kept policy starts as regular, a first apply() that also finds regular emits
 * nothing.
 */
#include "shell/DockVisibilityController.h"

#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

DockVisibilityController& DockVisibilityController::shared() {
    static DockVisibilityController* controller = new DockVisibilityController(SettingsStore::shared());
    return *controller;
}

DockVisibilityController::DockVisibilityController(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store) {}

DockVisibilityController::Policy DockVisibilityController::wantedPolicy(const SettingsStore& store) {
    const bool hide = StoredSettings::hideFromDock.read(store);
    // Absent counts as off here, unlike the Settings window's default.
    const bool showInTray = store.boolValue(StoredSettings::showInMenuBar.key, false);
    // Hiding counts only together with the tray setting: hideFromDock true with showInMenuBar
    // absent gives regular.
    return hide && showInTray ? Policy::accessory : Policy::regular;
}

void DockVisibilityController::apply() {
    updateActivationPolicy();
    // Without this check a second apply() would connect again and run the update twice per change.
    if (m_observing) return;
    m_observing = true;
    connect(&m_store, &SettingsStore::changed, this, &DockVisibilityController::updateActivationPolicy,
            Qt::QueuedConnection);
}

void DockVisibilityController::updateActivationPolicy() {
    const Policy wanted = wantedPolicy(m_store);
    if (wanted == m_policy) return;
    m_policy = wanted;
    emit policyChanged(wanted);
}
