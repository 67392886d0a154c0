/*
 * Holds the entry list that the views read and fills it from two places: the cache once, in the
 * constructor, and then each refresh, which hands the loader a callback that ends in finish().
 * refresh() sets m_isLoading and only finish() clears it, so a fetch has to report back before
 * another one can start.
 */
#include "KilnApps/AppsCatalog.h"

#include <QCoreApplication>

AppsCatalog& AppsCatalog::shared() {
    static AppsCatalog* catalog = [] {
        auto* made = new AppsCatalog(AppsLoader());
        // The static pointer deletes nothing itself, so the application object, when there is one,
        // becomes the owner.
        if (QCoreApplication* app = QCoreApplication::instance()) made->setParent(app);
        return made;
    }();
    return *catalog;
}

AppsCatalog::AppsCatalog(const AppsLoader& loader, QObject* parent) : QObject(parent), m_loader(loader) {
    if (std::optional<AppsFeed> cached = m_loader.loadCached()) m_apps = std::move(cached->apps);
}

QList<AppsFeed::Entry> AppsCatalog::apps(const QString& excluding) const {
    const QString current = excluding.toLower();
    QList<AppsFeed::Entry> kept;
    for (const AppsFeed::Entry& entry : m_apps) {
        if (entry.slug.toLower() != current) kept.append(entry);
    }
    return kept;
}

void AppsCatalog::loadIfNeeded(const QUrl& feedURL) {
    if (m_hasLoaded) return;
    refresh(feedURL);
}

void AppsCatalog::refresh(const QUrl& feedURL) {
    if (m_isLoading) return;
    m_isLoading = true;
    m_loader.fetch(feedURL, this, [this](const AppsLoader::Result& result) { finish(result); });
}

void AppsCatalog::finish(const AppsLoader::Result& result) {
    // Every field is in its new state before observers hear of any change.
    const auto* feed = std::get_if<AppsFeed>(&result);
    std::optional<QString> error;
    if (feed) {
        m_apps = feed->apps;
        m_hasLoaded = true;
    } else if (m_apps.isEmpty()) {
        error = std::get<QString>(result);
    }
    m_isLoading = false;
    // Compared before the assignment below, so a second failure with the same text emits
    // refreshFinished() alone.
    const bool errorChanged = m_loadError != error;
    m_loadError = error;
    if (feed) emit appsChanged();
    if (errorChanged) emit loadErrorChanged();
    emit refreshFinished();
}
