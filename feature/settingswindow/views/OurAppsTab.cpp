/*
 * Shows the maker's other applications as link rows, or a status line while there are none to
 * show. The model owns the list: showing the tab tells it so through appeared(), and its changed
 * signal runs rebuild(), which replaces the rows and picks between rows, error sentence and busy
 * indicator. The status widget is made once and only shown or hidden.
 */
#include "settingswindow/views/OurAppsTab.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QShowEvent>

#include "KilnApps/AppsListModel.h"
#include "KilnApps/views/KilnSymbols.h"
#include "settingswindow/views/AppLinkRow.h"
#include "settingswindow/views/SettingsForm.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

using namespace Qt::StringLiterals;

OurAppsTab::OurAppsTab(AppsListModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    SettingsForm::Section section = form->addSection(tr("More from Harrowmark"));
    // The app rows get a container and layout of their own, so they stay above the status widget
    // however often they are replaced.
    auto* rows = new QWidget(section.box);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    section.rows->addWidget(rows);

    m_status = new QWidget(section.box);
    auto* status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 12, 0, 12);
    m_errorLabel = new QLabel(tr("Couldn't load the app list."), m_status);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setForegroundRole(QPalette::PlaceholderText);
    m_busy = KilnSymbols::busyIndicator(m_status);
    status->addStretch(1);
    status->addWidget(m_errorLabel);
    status->addWidget(m_busy);
    status->addStretch(1);
    section.rows->addWidget(m_status);

    // The text and the link share the form's footer line; the link's target
    // is fixed here and opened through the link opener.
    m_footer = section.footer;
    m_footer->setTextFormat(Qt::RichText);
    // Both texts are escaped because the label reads markup, and passing them in one arg() call
    // keeps a percent sign in the first from being taken for a place marker.
    m_footer->setText(u"%1&nbsp;&nbsp;<a href=\"site\">%2</a>"_s.arg(
        tr("Every app runs on your computer.").toHtmlEscaped(), tr("See them all").toHtmlEscaped()));
    m_footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_footer->setOpenExternalLinks(false);
    // The section was added without footer text, so the label is made visible explicitly.
    m_footer->setVisible(true);
    connect(m_footer, &QLabel::linkActivated, this, [] { LinkOpener::open(MakerLinks::website()); });
    form->finish();

    connect(&m_model, &AppsListModel::changed, this, &OurAppsTab::rebuild);
    rebuild();
}

void OurAppsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing of the tab (not a window coming back from the taskbar).
    if (!event->spontaneous()) m_model.appeared();
}

void OurAppsTab::rebuild() {
    // Deleting a row also removes it from its layout and parent. Pointers obtained from rows() are
    // therefore good only until the next rebuild.
    qDeleteAll(m_rows);
    m_rows.clear();
    const AppsListModel::Content content = m_model.content();
    if (content == AppsListModel::Content::Apps) {
        for (const AppsFeed::Entry& app : m_model.apps()) {
            auto* row = new AppLinkRow(app, m_rowsLayout->parentWidget());
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
    }
    m_status->setVisible(content != AppsListModel::Content::Apps);
    // Apps hides the whole status widget, Error shows only the sentence and Busy only the
    // indicator.
    m_errorLabel->setVisible(content == AppsListModel::Content::Error);
    m_busy->setVisible(content == AppsListModel::Content::Busy);
}
