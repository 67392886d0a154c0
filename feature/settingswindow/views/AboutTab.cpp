#include "settingswindow/views/AboutTab.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settingswindow/AboutTabModel.h"
#include "settingswindow/views/SettingsForm.h"
#include "shell/AppInfo.h"
#include "shell/LinkOpener.h"

AboutTab::AboutTab(QWidget* parent)
    : QWidget(parent), m_check(new QPushButton(QStringLiteral("Check for Updates\u2026"))) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    auto header = form->addSection(QString());
    auto* icon = new QLabel(header.box);
    m_icon = icon;
    icon->setObjectName(QStringLiteral("AppIcon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    icon->setFixedSize(96, 96);
    // QIcon::pixmap() may return a picture smaller than the 96 asked for, so the label stretches
    // it to fill its fixed square.
    icon->setScaledContents(true);
    auto* name = new QLabel(AppInfo::name(), header.box);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    auto* version =
        new QLabel(AboutTabModel::versionLine(AppInfo::version(), AppInfo::buildNumber()), header.box);
    version->setTextFormat(Qt::PlainText);
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setObjectName(QStringLiteral("VersionLine"));
    for (QWidget* w :
         {static_cast<QWidget*>(icon), static_cast<QWidget*>(name), static_cast<QWidget*>(version)})
        header.rows->addWidget(w, 0, Qt::AlignHCenter);

    auto update = form->addSection(QString(), AboutTabModel::description());
    // The button was created without a parent, before its section existed; from here the section
    // box owns it.
    m_check->setParent(update.box);
    m_check->setDefault(true);
    // Stays off until setCanCheck(true) is called, so no request can go out before the owner is
    // ready for one.
    m_check->setEnabled(false);
    connect(m_check, &QPushButton::clicked, this, &AboutTab::checkForUpdatesRequested);
    update.rows->addWidget(m_check, 0, Qt::AlignHCenter);

    auto links =
        form->addSection(QStringLiteral("Links"), AboutTabModel::copyrightLine(AppInfo::copyright()));
    for (const auto& link : AboutTabModel::links()) {
        auto* label = new QLabel(links.box);
        label->setTextFormat(Qt::RichText);
        // The target stays in the code; the label only reports the click.
        label->setText(QStringLiteral("<a href=\"link\">%1</a>").arg(link.title.toHtmlEscaped()));
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The lambda keeps its own copy of the URL, because link is gone once the loop moves on.
        connect(label, &QLabel::linkActivated, this, [url = link.url] { LinkOpener::open(url); });
        links.rows->addWidget(label);
    }
    form->finish();
}

void AboutTab::setCanCheck(bool canCheck) {
    m_check->setEnabled(canCheck);
}

void AboutTab::showEvent(QShowEvent* event) {
    // The taskbar icon may have been chosen anew on the General tab.
    m_icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    QWidget::showEvent(event);
}
