#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "shell/SettingsTab.h"

// Opens the application's windows for code that is no window: the file-open
// road, the URL handler, menus, toolbars. Windows that can open windows
// register two actions; the last registration wins and nothing clears them.
// An action raises and activates the window it opens.
//
// Threading: GUI thread only.
class WindowRouter final {
public:
    // Opens or fronts the window `id` ("main" or "preview"), for "preview"
    // the one of the given task (a window is built also for no task).
    using OpenWindowAction = std::function<void(const QString& id, const std::optional<QUuid>& value)>;
    // Opens or fronts the Settings window on the stored tab.
    using OpenSettingsAction = std::function<void()>;

    static inline const QString mainWindowID = QStringLiteral("main");
    static inline const QString previewWindowID = QStringLiteral("preview");

    static WindowRouter& shared();
    WindowRouter() = default;

    void registerActions(OpenWindowAction openWindow, OpenSettingsAction openSettings);
    // Used by openSettings while no settings action is registered.
    void setSettingsFallback(OpenSettingsAction fallback);

    bool hasActions() const { return static_cast<bool>(m_openWindow); }

    // Nothing happens while no window action is registered.
    void openMain() const;
    void openPreview(const QUuid& taskID) const;
    // Stores the tab (when given) under `settingsSelectedTab`, then opens the
    // Settings window through the registered action, else the fallback.
    void openSettings(std::optional<SettingsTab> tab = std::nullopt) const;

private:
    OpenWindowAction m_openWindow;
    OpenSettingsAction m_openSettings;
    OpenSettingsAction m_settingsFallback;
};
