#pragma once

#include <QObject>

#include "shell/DockVisibilityController.h"

class QWidget;

// Follows the taskbar policy: while it is accessory, every window of
// Plumet carries the skip-taskbar hint (_NET_WM_STATE_SKIP_TASKBAR on X11;
// elsewhere only recorded, best effort), windows shown later included; the
// tray keeps Plumet reachable.
//
// Threading: GUI thread only.
class TaskbarPresence final : public QObject {
    Q_OBJECT

public:
    explicit TaskbarPresence(DockVisibilityController& controller, QObject* parent = nullptr);

    // Whether `window` was last given the hint.
    static bool skipsTaskbar(const QWidget* window);
    static void setSkipTaskbar(QWidget* window, bool skip);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyToAll();

    DockVisibilityController& m_controller;
};
