#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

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

    enum class Content { Cards, Error, Busy };
    Content content() const { return m_content; }
    QWidget* cardsPage() const { return m_cards; }
    // Whether a failed load shows the error's own text under the fixed
    // sentence (the Settings window shows only the sentence).
    void setErrorDetailVisible(bool visible);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QString m_currentApp;
    QUrl m_feedURL;
    AppsCatalog* m_catalog;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_busy = nullptr;
    Content m_content = Content::Busy;
    bool m_errorDetailVisible = true;
};
