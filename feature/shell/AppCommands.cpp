/*
 * Creates the application's shared actions once and wires each to a hook, to a call that opens a
 * window or Settings, or to a web link. An unset hook makes its action do nothing, except
 * openLink, which gets a default in the constructor. The actions are children of this object and
 * are destroyed with it.
 */
#include "shell/AppCommands.h"

#include <QAction>
#include <QDesktopServices>
#include <QTimer>

#include "shell/AppInfo.h"
#include "shell/SettingsNavigator.h"
#include "shell/WindowRouter.h"

AppCommands::AppCommands(Hooks hooks, std::optional<Links> links, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)) {
    // Filled in here so that the link actions always have an opener to pass to openIfAbsolute.
    if (!m_hooks.openLink) m_hooks.openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Given links replace the whole set: an empty URL among them is not filled in from AppInfo,
    // and its action then opens nothing.
    const Links addresses = links.value_or(Links{AppInfo::helpURL(), AppInfo::reportIssueURL(),
                                                 AppInfo::privacyPolicyURL(), AppInfo::termsURL()});

    // About opens Settings on the next turn of the event loop, after the menu
    // has closed.
    m_about = make(tr("About Plumet"),
                   [this] { QTimer::singleShot(0, this, [] { SettingsNavigator::shared().openAbout(); }); });
    m_whatsNew = make(tr("What's New\u2026"), [this] {
        if (m_hooks.showWhatsNew) m_hooks.showWhatsNew();
    });
    m_checkForUpdates = make(tr("Check for Updates\u2026"), [this] {
        if (m_hooks.checkForUpdates) m_hooks.checkForUpdates();
    });
    // Stays disabled until setCanCheckForUpdates(true) is called.
    m_checkForUpdates->setEnabled(false);
    m_settings = make(tr("Settings\u2026"), [] { WindowRouter::shared().openSettings(); });
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    m_quit = make(tr("Quit Plumet"), [this] {
        if (m_hooks.quit) m_hooks.quit();
    });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);

    m_newWindow = make(tr("New Window"), [] { WindowRouter::shared().openMain(); });
    m_newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_open = make(tr("Open..."), [this] {
        if (m_hooks.openImages) m_hooks.openImages();
    });
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));

    m_help = link(tr("Plumet Help"), addresses.help);
    m_help->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)});
    m_reportIssue = link(tr("Report an Issue..."), addresses.reportIssue);
    m_privacyPolicy = link(tr("Privacy Policy"), addresses.privacyPolicy);
    // "&&": a literal ampersand, not a mnemonic.
    m_terms = link(tr("Terms && Conditions"), addresses.terms);
    m_clearAllSettings = make(tr("Clear All Settings"), [this] {
        if (m_hooks.clearAllSettings) m_hooks.clearAllSettings();
    });
    m_clearAllSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_K));
}

QAction* AppCommands::make(const QString& text, std::function<void()> work) {
    auto* action = new QAction(text, this);
    // With Qt's default role, macOS menus may move an item by words in its text, such as "about"
    // or "settings". Settings and Quit set their own role after this returns.
    action->setMenuRole(QAction::NoRole);
    // work must hold a callable, because calling an empty std::function throws. That is why the
    // lambdas test their hooks before using them.
    connect(action, &QAction::triggered, this, [work = std::move(work)] { work(); });
    return action;
}

QAction* AppCommands::link(const QString& text, const QUrl& url) {
    // The URL is fixed when the action is made, while the opener is read from the hooks at each
    // trigger.
    return make(text, [this, url] { openIfAbsolute(url, m_hooks.openLink); });
}

void AppCommands::setCanCheckForUpdates(bool canCheck) {
    m_checkForUpdates->setEnabled(canCheck);
}

bool AppCommands::openIfAbsolute(const QUrl& url, const std::function<void(const QUrl&)>& opener) {
    // The result tells whether the opener was called, not whether a page came up.
    if (!url.isValid() || url.isRelative() || !opener) return false;
    opener(url);
    return true;
}
