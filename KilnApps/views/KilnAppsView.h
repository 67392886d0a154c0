#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include "KilnApps/AppsListModel.h"

class AppsCatalog;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

// The other applications of the catalogue as cards (AppRow); while there are
// none, the catalogue's error with a link to the maker's site, else a busy
// indicator. It refreshes the catalogue each time it is shown.
//
// Threading: GUI thread.
class KilnAppsView final : public QWidget {
    Q_OBJECT

public:
    // `catalog` defaults to AppsCatalog::shared().
    KilnAppsView(const QString& currentApp, const QUrl& feedURL, QWidget* parent = nullptr,
                 AppsCatalog* catalog = nullptr);

    using Content = AppsListModel::Content;
    Content content() const { return m_content; }
    AppsListModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    AppsListModel* m_model;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_busy = nullptr;
    Content m_content = Content::Busy;
};
