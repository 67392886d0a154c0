#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/AppDelegate.h"
#include "shell/InstanceChannel.h"
#include "shell/views/WindowManager.h"

class QApplication;

// The running application: its delegate, windows and single-instance
// channel, started in a fixed order (see start()).
class PlumetApp final : public QObject {
    Q_OBJECT

public:
    PlumetApp(QApplication& app, std::unique_ptr<InstanceChannel> channel, QStringList arguments);
    ~PlumetApp() override;

    // Start-up up to the first window; the event loop runs afterwards.
    void start();

    AppDelegate& delegate() { return m_delegate; }
    WindowManager& windows() { return m_windows; }

    // Loads the maker's app catalogue after start-up (queued).
    void setCatalogueLoader(std::function<void()> loader) { m_loadCatalogue = std::move(loader); }
    // Whether something other than a window keeps the application reachable
    // (a visible tray icon).
    void setKeepsRunningWithoutWindows(std::function<bool()> test) { m_keepsRunning = std::move(test); }

private:
    QApplication& m_app;
    std::unique_ptr<InstanceChannel> m_channel;
    QStringList m_arguments;
    AppDelegate m_delegate;
    WindowManager m_windows;
    std::function<void()> m_loadCatalogue;
    std::function<bool()> m_keepsRunning;
};
