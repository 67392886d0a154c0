/*
 * Fills a menu from the catalogue's current entries. rebuild() starts from nothing at each run:
 * once on construction, then whenever the menu is about to open or the catalogue reports new
 * entries.
 */
#include "KilnApps/views/KilnAppsMenu.h"

#include "KilnApps/AppsCatalog.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

KilnAppsMenu::KilnAppsMenu(const QString& currentApp, const QString& title, QWidget* parent,
                           AppsCatalog* catalog)
    : QMenu(title, parent), m_currentApp(currentApp), m_catalog(catalog ? catalog : &AppsCatalog::shared()) {
    connect(this, &QMenu::aboutToShow, this, &KilnAppsMenu::rebuild);
    connect(m_catalog, &AppsCatalog::appsChanged, this, &KilnAppsMenu::rebuild);
    rebuild();
}

void KilnAppsMenu::rebuild() {
    // Deletes the actions this menu owns, so a pointer to an item must not be kept across a
    // rebuild.
    clear();
    for (const AppsFeed::Entry& app : m_catalog->apps(m_currentApp)) {
        // Shown verbatim: "&" in a name is no shortcut marker.
        QString text = app.name;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The handler needs its own copy, because the list being looped over is a temporary that
        // is gone before a click.
        const QUrl url = app.url;
        addAction(text, this, [url] { LinkOpener::open(url); });
    }
    if (!m_catalog->apps().isEmpty()) addSeparator();
    addAction(tr("Visit Harrowmark Website"), this, [] { LinkOpener::open(MakerLinks::website()); });
}
