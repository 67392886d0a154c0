#pragma once

#include <QList>
#include <QString>
#include <functional>

class AppCommands;
class QMenu;
class QMenuBar;
class QWidget;

// A window that adds menus of its own between "File" and "Help".
class WindowMenuProvider {
public:
    virtual ~WindowMenuProvider() = default;
    virtual QList<QMenu*> windowMenus() = 0;
};

// Gives a main or preview window its menu bar: "Plumet" (application
// menu), "File" (with Close Window and the export items), the window's own
// menus, "Help". The export items follow the window's ExportActionSlot (a
// child object of the window); without one they stay disabled.
//
// Threading: GUI thread only.
namespace MenuBuilder {

// Makes the "More Apps from Harrowmark" submenu (current app, title).
using MoreAppsMenuFactory =
    std::function<QMenu*(const QString& currentApp, const QString& title, QWidget* parent)>;
void setMoreAppsMenuFactory(MoreAppsMenuFactory factory);

QMenuBar* install(QWidget* window, AppCommands& commands);

}  // namespace MenuBuilder
