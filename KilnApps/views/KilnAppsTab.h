#pragma once

#include <QScrollArea>
#include <QString>
#include <QUrl>

class AppsCatalog;

// A scrolling page: "More from Harrowmark", the cards of the other
// applications (KilnAppsView on the process's feed) and a footer linking to
// the maker's site.
//
// Threading: GUI thread.
class KilnAppsTab final : public QScrollArea {
    Q_OBJECT

public:
    // `catalog` defaults to AppsCatalog::shared(), `feedURL` to AppsLoader::defaultFeedURL().
    explicit KilnAppsTab(const QString& currentApp, QWidget* parent = nullptr, AppsCatalog* catalog = nullptr,
                         const QUrl& feedURL = {});
};
