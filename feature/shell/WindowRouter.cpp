/*
 * Forwards requests to open a window to the callbacks registered by windows that can do so. A
 * request made before registration is not queued: it is dropped, or for Settings goes to the
 * fallback if one is set.
 */
#include "shell/WindowRouter.h"

#include "shell/SettingsStore.h"

WindowRouter& WindowRouter::shared() {
    static WindowRouter router;
    return router;
}

void WindowRouter::registerActions(OpenWindowAction openWindow, OpenSettingsAction openSettings) {
    m_openWindow = std::move(openWindow);
    m_openSettings = std::move(openSettings);
}

void WindowRouter::setSettingsFallback(OpenSettingsAction fallback) {
    m_settingsFallback = std::move(fallback);
}

void WindowRouter::openMain() const {
    if (m_openWindow) m_openWindow(mainWindowID, std::nullopt);
}

void WindowRouter::openPreview(const QUuid& taskID) const {
    if (m_openWindow) m_openWindow(previewWindowID, taskID);
}

void WindowRouter::openSettings(std::optional<SettingsTab> tab) const {
    // Stored before the action runs, since the action takes no tab and opens on the stored one.
    if (tab) SettingsStore::shared().setValue(SettingsTabs::selectedTabKey, SettingsTabs::rawValue(*tab));
    if (m_openSettings)
        m_openSettings();
    else if (m_settingsFallback)
        m_settingsFallback();
}
