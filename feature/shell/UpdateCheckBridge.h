#pragma once

#include <QObject>
#include <functional>

// Whether an update check may start now and the action that starts one,
// shared by the tray menu and the Settings window's About page. The update
// controller fills both.
//
// Threading: GUI thread only.
class UpdateCheckBridge final : public QObject {
    Q_OBJECT

public:
    static UpdateCheckBridge& shared();
    explicit UpdateCheckBridge(QObject* parent = nullptr) : QObject(parent) {}

    bool canCheck() const { return m_canCheck; }
    // Emits canCheckChanged only when the value changes.
    void setCanCheck(bool canCheck);

    const std::function<void()>& action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // Calls the action when one is set.
    void checkForUpdates() const;

signals:
    void canCheckChanged(bool canCheck);

private:
    bool m_canCheck = false;
    std::function<void()> m_action;
};
