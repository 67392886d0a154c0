/*
 * Shows a small window with the application's name, its version and a link to the release notes.
 * show() builds the window on first use and brings the same one to the front later;
 * showIfUpdated() reaches it only when the changelog check returns true. The QPointer becomes null
 * if the window is deleted elsewhere, and show() then builds a new one.
 */
#include "shell/views/PlainWhatsNewPresenter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/AppInfo.h"
#include "shell/PlumetChangelog.h"

// The window has no parent widget to free it, so the presenter does; deleting a null pointer does
// nothing.
PlainWhatsNewPresenter::~PlainWhatsNewPresenter() {
    delete m_window;
}

void PlainWhatsNewPresenter::show() {
    if (!m_window) {
        auto* window = new QWidget;
        window->setWindowTitle(QStringLiteral("What's New in ") + m_appName);
        window->setMinimumSize(400, 320);
        window->resize(480, 560);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* heading =
            new QLabel(QObject::tr("%1 %2").arg(m_appName, QCoreApplication::applicationVersion()));
        QFont font = heading->font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        // The leading slash replaces the whole path of the base address: a base path of /a/b
        // becomes /plumet.
        const QUrl notes = AppInfo::websiteURL().resolved(QUrl(QStringLiteral("/plumet")));
        // The link target is fully encoded while the visible text stays readable; both are escaped
        // because the label renders them as HTML.
        auto* body =
            new QLabel(QObject::tr("The release notes of every version are on the web: <a href=\"%1\">%2</a>")
                           .arg(notes.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                notes.toDisplayString().toHtmlEscaped()));
        body->setWordWrap(true);
        body->setTextFormat(Qt::RichText);
        body->setOpenExternalLinks(true);
        layout->addWidget(heading);
        layout->addWidget(body);
        layout->addStretch();
        if (QScreen* screen = window->screen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PlainWhatsNewPresenter::showIfUpdated(const QString& currentVersion, SettingsStore& store) {
    if (PlumetChangelog::recordLaunchedVersion(currentVersion, store)) show();
}
