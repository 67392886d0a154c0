#pragma once

#include <QMenu>
#include <QString>

class AppsCatalog;

// "More Apps from Harrowmark": one item per other application of the shared
// catalogue (opening its page), a divider when the catalogue holds any app,
// then "Visit Harrowmark Website". It never loads the catalogue itself; it
// is filled again each time it opens and whenever the catalogue changes.
//
// Threading: GUI thread.
class KilnAppsMenu final : public QMenu {
    Q_OBJECT

public:
    // `catalog` defaults to AppsCatalog::shared().
    KilnAppsMenu(const QString& currentApp, const QString& title, QWidget* parent = nullptr,
                 AppsCatalog* catalog = nullptr);

    void rebuild();

private:
    QString m_currentApp;
    AppsCatalog* m_catalog;
};
