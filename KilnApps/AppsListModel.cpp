/*
 * Works out what a list shows from the catalogue at each call and keeps no copy of the entries.
 * Two catalogue signals are joined into changed(), and appeared() starts the refresh that can lead
 * to them.
 */
#include "KilnApps/AppsListModel.h"

#include "KilnApps/AppsCatalog.h"

AppsListModel::AppsListModel(AppsCatalog& catalog, const QString& currentApp, const QUrl& feedURL,
                             QObject* parent)
    : QObject(parent), m_catalog(catalog), m_currentApp(currentApp), m_feedURL(feedURL) {
    connect(&m_catalog, &AppsCatalog::appsChanged, this, &AppsListModel::changed);
    connect(&m_catalog, &AppsCatalog::loadErrorChanged, this, &AppsListModel::changed);
}

QList<AppsFeed::Entry> AppsListModel::apps() const {
    return m_catalog.apps(m_currentApp);
}

AppsListModel::Content AppsListModel::content() const {
    if (!apps().isEmpty()) return Content::Apps;
    return m_catalog.loadError() ? Content::Error : Content::Busy;
}

QString AppsListModel::loadError() const {
    // The dereference relies on content() giving Error only while an error text is set.
    return content() == Content::Error ? *m_catalog.loadError() : QString();
}

void AppsListModel::appeared() {
    m_catalog.refresh(m_feedURL);
}
