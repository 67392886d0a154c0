#include "KilnApps/AppsCatalog.h"

#include <QCoreApplication>

AppsCatalog& AppsCatalog::shared() {
    static AppsCatalog* catalog = [] {
        auto* made = new AppsCatalog(AppsLoader());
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
    if (const auto* feed = std::get_if<AppsFeed>(&result)) {
        m_apps = feed->apps;
        emit appsChanged();
        setLoadError(std::nullopt);
        m_hasLoaded = true;
    } else if (m_apps.isEmpty()) {
        setLoadError(std::get<QString>(result));
    } else {
        setLoadError(std::nullopt);
    }
    m_isLoading = false;
    emit refreshFinished();
}

void AppsCatalog::setLoadError(const std::optional<QString>& error) {
    if (m_loadError == error) return;
    m_loadError = error;
    emit loadErrorChanged();
}
