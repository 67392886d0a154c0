#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "KilnApps/AppsFeed.h"
#include "KilnApps/AppsLoader.h"

// The process's catalogue of the maker's applications. It starts from the
// cached feed (read synchronously when it is made) and replaces its entries
// when a download succeeds. An error text is kept only while there is no
// entry to show.
//
//   state                      apps        loadError  isLoading  hasLoaded
//   made, no cache             empty       none       false      false
//   made from cache            cached      none       false      false
//   refreshing                 unchanged   unchanged  true       unchanged
//   loaded                     downloaded  none       false      true
//   failed, nothing to show    empty       the error  false      as before
//   failed, entries on show    unchanged   none       false      as before
//
// Threading: GUI thread only.
class AppsCatalog final : public QObject {
    Q_OBJECT

public:
    // The process-wide catalogue, made on first use with the user's cache.
    static AppsCatalog& shared();

    explicit AppsCatalog(const AppsLoader& loader, QObject* parent = nullptr);

    const QList<AppsFeed::Entry>& apps() const { return m_apps; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }

    // The entries whose slug differs from `currentApp`, ignoring case, in feed order.
    QList<AppsFeed::Entry> apps(const QString& excluding) const;

    // Refreshes unless a download already succeeded in this process.
    void loadIfNeeded(const QUrl& feedURL);
    // Downloads the feed and publishes the outcome; returns at once (and asks
    // nothing) while a refresh is in flight.
    void refresh(const QUrl& feedURL);

signals:
    void appsChanged();
    void loadErrorChanged();
    // A refresh ended, whatever its outcome.
    void refreshFinished();

private:
    void finish(const AppsLoader::Result& result);

    AppsLoader m_loader;
    QList<AppsFeed::Entry> m_apps;
    std::optional<QString> m_loadError;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
};
