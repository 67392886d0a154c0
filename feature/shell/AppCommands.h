#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QAction;

// The application's commands as one set of actions, shown by every menu
// bar and the tray menu alike, so that texts, shortcuts and enabled states
// never drift apart. Window-bound items (Close Window, the export items)
// are made per window by the menu builder.
//
// Threading: GUI thread only.
class AppCommands final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> showWhatsNew;
        std::function<void()> checkForUpdates;
        // The import panel for images, folders, ZIP archives and SVG files.
        std::function<void()> openImages;
        std::function<void()> clearAllSettings;
        std::function<void()> quit;
        // Opens a web page; QDesktopServices by default.
        std::function<void(const QUrl&)> openLink;
    };
    struct Links {
        QUrl help;
        QUrl reportIssue;
        QUrl privacyPolicy;
        QUrl terms;
    };

    // `links` default to the build's addresses (AppInfo).
    explicit AppCommands(Hooks hooks, std::optional<Links> links = std::nullopt, QObject* parent = nullptr);

    // Application menu.
    QAction* about() const { return m_about; }
    QAction* whatsNew() const { return m_whatsNew; }
    QAction* checkForUpdates() const { return m_checkForUpdates; }
    QAction* settings() const { return m_settings; }
    QAction* quit() const { return m_quit; }
    // File menu.
    QAction* newWindow() const { return m_newWindow; }
    QAction* open() const { return m_open; }
    // Help menu.
    QAction* help() const { return m_help; }
    QAction* reportIssue() const { return m_reportIssue; }
    QAction* privacyPolicy() const { return m_privacyPolicy; }
    QAction* terms() const { return m_terms; }
    QAction* clearAllSettings() const { return m_clearAllSettings; }

    // "Check for Updates…" is enabled only while the updater can check.
    void setCanCheckForUpdates(bool canCheck);

    // Opens `url` only when it is an absolute URL.
    static bool openIfAbsolute(const QUrl& url, const std::function<void(const QUrl&)>& opener);

private:
    QAction* make(const QString& text, std::function<void()> work);
    QAction* link(const QString& text, const QUrl& url);

    Hooks m_hooks;
    QAction* m_about = nullptr;
    QAction* m_whatsNew = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_newWindow = nullptr;
    QAction* m_open = nullptr;
    QAction* m_help = nullptr;
    QAction* m_reportIssue = nullptr;
    QAction* m_privacyPolicy = nullptr;
    QAction* m_terms = nullptr;
    QAction* m_clearAllSettings = nullptr;
};
