#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "shell/WhatsNewPresenter.h"

class QWidget;
class SettingsStore;
class ChangelogView;

// Owns the What's New window: one window for the process, made on the first
// `show()` (centred then), hidden when closed and brought back as it was.
// After launch `showIfUpdated` records the running version and shows the
// window when it differs from the one recorded before (never on a first run).
//
// Threading: GUI thread.
class ChangelogWindowPresenter final : public QObject, public WhatsNewPresenter {
    Q_OBJECT

public:
    static constexpr const char* kLastSeenVersionKey = "KilnChangelog.LastSeenVersion";

    ChangelogWindowPresenter(const QString& appName, const QUrl& feedURL, QObject* parent = nullptr);
    ~ChangelogWindowPresenter() override;

    // Brings the window to the front, making it on first use.
    void show() override;
    // Stores `currentVersion`; shows the window when a different one was stored.
    void showIfUpdated(const QString& currentVersion, SettingsStore& store) override;

    // The window, or null before the first `show()`.
    QWidget* window() const { return m_window.get(); }
    ChangelogView* view() const { return m_view; }

private:
    QString m_appName;
    QUrl m_feedURL;
    std::unique_ptr<QWidget> m_window;
    ChangelogView* m_view = nullptr;
};
