/*
 * Keeps one process-wide can-check flag and check action, in an instance that is allocated on
 * first use and never deleted.
 */
#include "shell/UpdateCheckBridge.h"

UpdateCheckBridge& UpdateCheckBridge::shared() {
    static UpdateCheckBridge* bridge = new UpdateCheckBridge;
    return *bridge;
}

void UpdateCheckBridge::setCanCheck(bool canCheck) {
    if (canCheck == m_canCheck) return;
    m_canCheck = canCheck;
    emit canCheckChanged(canCheck);
}

void UpdateCheckBridge::checkForUpdates() const {
    if (m_action) m_action();
}
