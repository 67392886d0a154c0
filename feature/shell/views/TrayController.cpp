/*
 * Builds the tray menu once and keeps a tray icon in step with a stored setting. Menu actions go
 * to the window manager, the update bridge or the caller's hooks. Each change of the setting runs
 * follow(), which creates the icon on first need and afterwards shows or hides the same one. The
 * menu has to exist before the first follow(), since a new icon takes it as its context menu.
 */
#include "shell/views/TrayController.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "shell/Resources.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/UpdateCheckBridge.h"
#include "shell/views/Icons.h"
#include "shell/views/WindowManager.h"

TrayController::TrayController(WindowManager& windows, SettingsStore& store, UpdateCheckBridge& bridge,
                               Hooks hooks, QObject* parent)
    : QObject(parent), m_windows(windows), m_store(store), m_hooks(std::move(hooks)) {
    // Filled in before follow() runs, because that calls this hook without a check and an empty
    // std::function would throw. The other two hooks may stay empty.
    if (!m_hooks.trayAvailable)
        m_hooks.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    m_menu = new QMenu;
    QAction* open = m_menu->addAction(tr("Open Plumet"));
    connect(open, &QAction::triggered, this, [this] { m_windows.showMain(); });
    QAction* add = m_menu->addAction(tr("Add Images\u2026"));
    connect(add, &QAction::triggered, this, [this] {
        if (m_hooks.addImages) m_hooks.addImages();
    });
    m_menu->addSeparator();
    QAction* settings = m_menu->addAction(tr("Settings\u2026"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { m_windows.showSettings(); });
    QAction* check = m_menu->addAction(tr("Check for Updates\u2026"));
    // The signal reports later changes only, so the starting state is read here.
    check->setEnabled(bridge.canCheck());
    connect(&bridge, &UpdateCheckBridge::canCheckChanged, check, &QAction::setEnabled);
    connect(check, &QAction::triggered, &bridge, [&bridge] { bridge.checkForUpdates(); });
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(tr("Quit Plumet"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_hooks.quit) m_hooks.quit();
    });
    // Code that is no window can open windows once this menu was shown.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_windows.registerRouterActions(); });

    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == StoredSettings::showInMenuBar.key) follow();
    });
    follow();
}

TrayController::~TrayController() {
    // The icon points to the menu without owning it, so it goes first. The menu has no parent and
    // must be deleted here.
    delete m_icon;
    delete m_menu;
}

bool TrayController::isVisible() const {
    return m_icon && m_icon->isVisible();
}

void TrayController::follow() {
    const bool wanted = StoredSettings::showInMenuBar.read(m_store) && m_hooks.trayAvailable();
    if (!wanted) {
        // The hidden icon is kept, so showing it again needs no second menu connection.
        if (m_icon) m_icon->hide();
        return;
    }
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        const QString path = Resources::dataFile(QStringLiteral("icons/MenuBarIcon.png"));
        // An empty path means the image was not found, and a drawn symbol takes its place.
        m_icon->setIcon(path.isEmpty() ? Icons::icon(Icons::Symbol::appDashed) : QIcon(path));
        m_icon->setToolTip(QStringLiteral("Plumet"));
        m_icon->setContextMenu(m_menu);
        // A left click opens the same menu: the system shows the context
        // menu on a right click only.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible()) m_menu->popup(QCursor::pos());
        });
    }
    m_icon->show();
}
