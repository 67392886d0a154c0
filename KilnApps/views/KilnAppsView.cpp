/*
 * Shows one of three pages of a stacked layout, chosen by the content its AppsListModel reports.
 * The constructor builds the pages once; later the model's changed signal leads to rebuild(),
 * which recreates the cards and switches the page. Showing the widget calls the model's
 * appeared(), so control runs from the show event to the model and comes back by signal.
 */
#include "KilnApps/views/KilnAppsView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/views/AppRow.h"
#include "KilnApps/views/KilnSymbols.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

using namespace Qt::StringLiterals;

KilnAppsView::KilnAppsView(const QString& currentApp, const QUrl& feedURL, QWidget* parent,
                           AppsCatalog* catalog)
    : QWidget(parent),
      m_model(new AppsListModel(catalog ? *catalog : AppsCatalog::shared(), currentApp, feedURL, this)) {
    m_stack = new QStackedLayout(this);

    m_cards = new QWidget(this);
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(10);

    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    m_error = new QWidget(this);
    auto* errorLayout = new QVBoxLayout(m_error);
    errorLayout->setContentsMargins(0, 24, 0, 24);
    errorLayout->setSpacing(10);
    auto* symbol = new QLabel(m_error);
    symbol->setPixmap(KilnSymbols::networkError(secondary).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* heading = new QLabel(tr("Couldn't load the app list"), m_error);
    heading->setAlignment(Qt::AlignHCenter);
    m_errorText = new QLabel(m_error);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignHCenter);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_errorText->setFont(caption);
    // The style sheet sets this label's colour, so the 0.6 opacity of `secondary` is repeated
    // here; its red, green and blue carry no alpha. Change both together.
    m_errorText->setStyleSheet(
        u"color: rgba(%1, %2, %3, 0.6);"_s.arg(secondary.red()).arg(secondary.green()).arg(secondary.blue()));
    auto* site = new QPushButton(tr("See them at %1").arg(MakerLinks::websiteHost()), m_error);
    site->setFlat(true);
    site->setCursor(Qt::PointingHandCursor);
    site->setStyleSheet(u"QPushButton { color: palette(link); border: none; }"_s);
    connect(site, &QPushButton::clicked, this, [] { LinkOpener::open(MakerLinks::website()); });
    errorLayout->addWidget(symbol);
    errorLayout->addWidget(heading);
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(site, 0, Qt::AlignHCenter);

    m_busy = new QWidget(this);
    m_busy->setMinimumHeight(120);
    auto* busyLayout = new QVBoxLayout(m_busy);
    busyLayout->addWidget(KilnSymbols::busyIndicator(m_busy), 0, Qt::AlignCenter);

    m_stack->addWidget(m_cards);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_busy);
    connect(m_model, &AppsListModel::changed, this, &KilnAppsView::rebuild);
    // The first page is chosen by hand, since the connection covers only later changes. The pages
    // and m_errorText must exist by now.
    rebuild();
}

void KilnAppsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and do not count as an appearance.
    if (!event->spontaneous()) m_model->appeared();
}

void KilnAppsView::rebuild() {
    // takeAt() hands the item over, and a layout does not own its widgets, so both are deleted
    // here. This happens whatever the new content is, so a pointer to an AppRow does not outlive
    // the next change.
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // content() answers from this copy, so it matches the page chosen below.
    m_content = m_model->content();
    switch (m_content) {
        case Content::Apps:
            for (const AppsFeed::Entry& app : m_model->apps())
                m_cardsLayout->addWidget(new AppRow(app, m_cards));
            m_stack->setCurrentWidget(m_cards);
            break;
        case Content::Error:
            m_errorText->setText(m_model->loadError());
            m_stack->setCurrentWidget(m_error);
            break;
        case Content::Busy:
            m_stack->setCurrentWidget(m_busy);
            break;
    }
}
