#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "shell/WhatsNewPresenter.h"

// A plain What's New window that points to the release notes, used until
// the changelog package's own window is plugged in.
class PlainWhatsNewPresenter final : public WhatsNewPresenter {
public:
    PlainWhatsNewPresenter(QString appName, QUrl feedURL)
        : m_appName(std::move(appName)), m_feedURL(std::move(feedURL)) {}
    ~PlainWhatsNewPresenter() override;

    void show() override;
    void showIfUpdated(const QString& currentVersion, SettingsStore& store) override;

    QWidget* window() const { return m_window; }

private:
    QString m_appName;
    QUrl m_feedURL;
    QPointer<QWidget> m_window;
};
