#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class SettingsStore;
class UpdateCheckBridge;
class WindowManager;

// The system-tray icon and its menu: Plumet with no window open. Shown
// while `showInMenuBar` reads true (absent counts as true) and the desktop
// has a tray; without a tray there is no icon and the setting is kept.
// Opening the menu hands the window manager's actions to the router.
//
// Threading: GUI thread only.
class TrayController final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> addImages;
        std::function<void()> quit;
        // Whether the desktop has a tray (QSystemTrayIcon by default).
        std::function<bool()> trayAvailable;
    };

    TrayController(WindowManager& windows, SettingsStore& store, UpdateCheckBridge& bridge, Hooks hooks,
                   QObject* parent = nullptr);
    ~TrayController() override;

    QMenu* menu() const { return m_menu; }
    // Whether the icon is shown now.
    bool isVisible() const;

private:
    void follow();

    WindowManager& m_windows;
    SettingsStore& m_store;
    Hooks m_hooks;
    QMenu* m_menu = nullptr;
    QPointer<QSystemTrayIcon> m_icon;
};
