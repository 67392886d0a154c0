#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "preview/PreviewSaves.h"
#include "shell/AppDelegate.h"
#include "shell/InstanceChannel.h"
#include "shell/LinuxInstallPlatform.h"
#include "shell/views/WindowManager.h"

class AppCommands;
class QApplication;
class TrayController;
class UpdaterController;

// The running application: its delegate, windows, menus, tray and
// single-instance channel, started in a fixed order (see start()).
class PlumetApp final : public QObject {
    Q_OBJECT

public:
    PlumetApp(QApplication& app, std::unique_ptr<InstanceChannel> channel, QStringList arguments);
    ~PlumetApp() override;

    // Start-up up to the first window; the event loop runs afterwards.
    void start();

    AppDelegate& delegate() { return m_delegate; }
    WindowManager& windows() { return m_windows; }

    // Hooks the registration fills in.
    // Loads the maker's app catalogue after start-up (queued).
    void setCatalogueLoader(std::function<void()> loader) { m_loadCatalogue = std::move(loader); }
    // The Open panel (images, folders, ZIP archives, SVG files).
    void setImportPanel(std::function<void()> present) { m_presentImportPanel = std::move(present); }
    // Clears the stored folder bookmarks.
    void setBookmarkClearing(std::function<void()> clear) { m_clearAllBookmarks = std::move(clear); }
    // Whether the process runs sandboxed (empty: from the environment).
    void setSandboxed(std::function<bool()> isSandboxed) { m_isSandboxed = std::move(isSandboxed); }

    void clearAllSettings();

    // How long quitting waits for the saves started from previews.
    void setSaveWaitAtQuit(std::chrono::milliseconds bound) { m_saveWaitAtQuit = bound; }

signals:
    // The install-location notice was closed.
    void installLocationNoticeClosed();

private:
    void presentInstallLocationNotice();

    QApplication& m_app;
    std::unique_ptr<InstanceChannel> m_channel;
    QStringList m_arguments;
    AppDelegate m_delegate;
    WindowManager m_windows;
    AppCommands* m_commands = nullptr;
    TrayController* m_tray = nullptr;
    UpdaterController* m_updater = nullptr;
    std::unique_ptr<LinuxInstallPlatform> m_installPlatform;
    QPointer<QWidget> m_notice;
    std::function<void()> m_loadCatalogue;
    std::function<void()> m_presentImportPanel;
    std::function<void()> m_clearAllBookmarks;
    std::function<bool()> m_isSandboxed;
    std::chrono::milliseconds m_saveWaitAtQuit = PreviewSaves::kQuitWait;
};
