#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "KilnApps/AppsFeed.h"

class AppsCatalog;

// What a list of the maker's other applications shows, from the catalogue's
// state alone: the entries without the running application, in feed order;
// while there are none, the error when the last load failed, else a busy
// indicator. Each showing of the list refreshes the catalogue (the catalogue
// skips a refresh while one is running). The card view and the Settings
// window's Our Apps tab both draw one of these.
//
// Threading: GUI thread.
class AppsListModel final : public QObject {
    Q_OBJECT

public:
    enum class Content { Apps, Error, Busy };

    AppsListModel(AppsCatalog& catalog, const QString& currentApp, const QUrl& feedURL,
                  QObject* parent = nullptr);

    QList<AppsFeed::Entry> apps() const;
    Content content() const;
    // The catalogue's error text; empty unless `content()` is Error.
    QString loadError() const;

    // The list is being shown: refresh from the feed.
    void appeared();

    AppsCatalog& catalog() const { return m_catalog; }

signals:
    // The entries or the error changed; read `apps()` and `content()` again.
    void changed();

private:
    AppsCatalog& m_catalog;
    QString m_currentApp;
    QUrl m_feedURL;
};
