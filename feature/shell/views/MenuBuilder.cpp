/*
 * Fills a new menu bar for one window from three sources: the shared actions of AppCommands,
 * actions made here for closing and exporting, and the menus a WindowMenuProvider supplies.
 * install() looks up the export slot and the provider's menus once, so both must be in place
 * before it is called. A factory set through setMoreAppsMenuFactory() affects only bars installed
 * afterwards.
 */
#include "shell/views/MenuBuilder.h"

#include <QAction>
#include <QDesktopServices>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "shell/AppCommands.h"
#include "shell/AppInfo.h"
#include "shell/ExportActionSlot.h"

namespace MenuBuilder {

namespace {

MoreAppsMenuFactory& moreAppsFactory() {
    static MoreAppsMenuFactory factory;
    return factory;
}

// Until the maker's catalogue is plugged in: its web site only.
QMenu* standInMoreApps(const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    QAction* visit = menu->addAction(QObject::tr("Visit Harrowmark Website"));
    // The menu is the context object, so the connection ends with it.
    QObject::connect(visit, &QAction::triggered, menu, [] {
        AppCommands::openIfAbsolute(AppInfo::websiteURL(),
                                    [](const QUrl& url) { QDesktopServices::openUrl(url); });
    });
    return menu;
}

// Adds the export entries and ties their enabled state to the window's slot object. The slot is
// searched for only here; the QPointer becomes null when it is destroyed, and choosing an entry
// then does nothing.
void addExportItems(QMenu* file, QWidget* window) {
    QPointer<ExportActionSlot> slot = window->findChild<ExportActionSlot*>();
    QAction* exportAll = file->addAction(QObject::tr("Export\u2026"));
    exportAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QMenu* exportAs = file->addMenu(QObject::tr("Export As"));
    for (const ExportProfile& profile : ExportProfile::suffixedCases()) {
        QAction* item = exportAs->addAction(profile.title() + QStringLiteral("\u2026"));
        // Read again when chosen: the window's action may have changed.
        QObject::connect(item, &QAction::triggered, window, [slot, profile] {
            if (slot) slot->perform(profile);
        });
    }
    QObject::connect(exportAll, &QAction::triggered, window, [slot] {
        // An empty optional means that no particular profile was chosen.
        if (slot) slot->perform(std::nullopt);
    });
    // Captures by value, since the connection below keeps this lambda after the function has
    // returned.
    const auto follow = [slot, exportAll, exportAs] {
        const bool enabled = slot && slot->hasAction();
        exportAll->setEnabled(enabled);
        exportAs->menuAction()->setEnabled(enabled);
        exportAs->setEnabled(enabled);
    };
    // Sets the initial state; the signal reports only later changes. Without a slot this is the
    // only call, and the entries stay disabled.
    follow();
    if (slot) QObject::connect(slot, &ExportActionSlot::changed, window, follow);
}

}  // namespace

void setMoreAppsMenuFactory(MoreAppsMenuFactory factory) {
    moreAppsFactory() = std::move(factory);
}

QMenuBar* install(QWidget* window, AppCommands& commands) {
    auto* bar = new QMenuBar(window);

    QMenu* app = bar->addMenu(QObject::tr("Plumet"));
    app->addAction(commands.about());
    app->addAction(commands.whatsNew());
    app->addAction(commands.checkForUpdates());
    app->addSeparator();
    app->addAction(commands.settings());
    app->addSeparator();
    app->addAction(commands.quit());

    QMenu* file = bar->addMenu(QObject::tr("File"));
    file->addAction(commands.newWindow());
    file->addAction(commands.open());
    QAction* close = file->addAction(QObject::tr("Close Window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    file->addSeparator();
    addExportItems(file, window);

    // WindowMenuProvider is a plain class without Qt's meta-object data, hence dynamic_cast. It
    // yields null for a window that does not implement it, and no menus are added.
    if (auto* provider = dynamic_cast<WindowMenuProvider*>(window))
        for (QMenu* menu : provider->windowMenus()) bar->addMenu(menu);

    QMenu* help = bar->addMenu(QObject::tr("Help"));
    help->addAction(commands.help());
    help->addAction(commands.reportIssue());
    help->addAction(commands.privacyPolicy());
    help->addAction(commands.terms());
    help->addSeparator();
    const QString title = QStringLiteral("More Apps from Harrowmark");
    help->addMenu(moreAppsFactory() ? moreAppsFactory()(QStringLiteral("plumet"), title, help)
                                    : standInMoreApps(title, help));
    help->addSeparator();
    help->addAction(commands.clearAllSettings());

    // The shared actions' shortcuts work in this window too.
    for (QAction* action :
         {commands.about(), commands.whatsNew(), commands.checkForUpdates(), commands.settings(),
          commands.quit(), commands.newWindow(), commands.open(), commands.help(), commands.reportIssue(),
          commands.privacyPolicy(), commands.terms(), commands.clearAllSettings()})
        window->addAction(action);
    // Close Window is made per window, so it is not in the list of shared actions above but needs
    // the same treatment.
    window->addAction(close);

    // A main window has its own place for the bar, other windows keep it in their layout. With
    // neither, the bar is just a child widget of the window.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    return bar;
}

}  // namespace MenuBuilder
