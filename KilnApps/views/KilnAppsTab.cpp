/*
 * Builds the whole page once in the constructor: a heading, the list of cards and a footer,
 * stacked in one column inside a scroll area. After that only the footer link's handler runs here;
 * loading and refreshing are left to the embedded KilnAppsView, which receives the current app,
 * the feed and the catalogue.
 */
#include "KilnApps/views/KilnAppsTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "KilnApps/AppsLoader.h"
#include "KilnApps/views/KilnAppsView.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

using namespace Qt::StringLiterals;

KilnAppsTab::KilnAppsTab(const QString& currentApp, QWidget* parent, AppsCatalog* catalog,
                         const QUrl& feedURL)
    : QScrollArea(parent) {
    // Makes the page follow the viewport's width, which matters because the horizontal bar is off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QLabel(tr("More from Harrowmark"), page);
    QFont headline = header->font();
    headline.setWeight(QFont::DemiBold);
    header->setFont(headline);
    column->addWidget(header);

    auto* view = new KilnAppsView(currentApp, feedURL.isEmpty() ? AppsLoader::defaultFeedURL() : feedURL,
                                  page, catalog);
    column->addWidget(view);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(4);
    footer->setContentsMargins(0, 2, 0, 0);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    auto* note = new QLabel(tr("Every app runs on your computer."), page);
    note->setFont(caption);
    note->setEnabled(false);
    // The href only makes the text a link; the handler ignores it. The translation is escaped
    // because it lands inside markup.
    auto* link = new QLabel(u"<a href=\"site\">%1</a>"_s.arg(tr("See them all").toHtmlEscaped()), page);
    link->setFont(caption);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, this, [] { LinkOpener::open(MakerLinks::website()); });
    footer->addWidget(note);
    footer->addWidget(link);
    footer->addStretch();
    column->addLayout(footer);
    column->addStretch();
    // Comes last because QScrollArea wants the page's layout in place by then; it also takes
    // ownership of the parentless page.
    setWidget(page);
}
