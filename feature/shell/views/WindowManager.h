#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "shell/WindowRouter.h"

// Owns the application's top-level windows and opens them for the router:
//
// - the main window: made once by its factory, titled "Plumet", 940 × 660;
//   closing hides it, it lives as long as the process;
// - preview windows: one per task id (a window is built also for no id),
//   1000 × 760, deleted when closed;
// - the Settings window: made on first use, hidden when closed.
//
// Every time the main window is shown it registers this manager's actions
// with WindowRouter and runs the main-window-shown hook.
//
// Threading: GUI thread only.
class WindowManager final : public QObject {
    Q_OBJECT

public:
    using MainWindowFactory = std::function<QWidget*()>;
    using PreviewWindowFactory = std::function<QWidget*(const std::optional<QUuid>& taskID)>;
    using SettingsWindowFactory = std::function<QWidget*()>;

    static constexpr QSize mainWindowSize{940, 660};
    static constexpr QSize previewWindowSize{1000, 760};

    // Installs `router`'s settings fallback (the Settings window directly).
    explicit WindowManager(WindowRouter& router = WindowRouter::shared(), QObject* parent = nullptr);
    ~WindowManager() override;

    // Without a factory the main window is a plain one; preview and
    // Settings windows default to stand-ins.
    void setMainWindowFactory(MainWindowFactory factory);
    void setPreviewWindowFactory(PreviewWindowFactory factory);
    void setSettingsWindowFactory(SettingsWindowFactory factory);
    void setMainWindowShownHook(std::function<void()> hook);
    // Runs on every new main or preview window (its menu bar), with the
    // window's id.
    void setWindowDecorator(std::function<void(QWidget* window, const QString& id)> decorator);

    // The main window, made on the first call.
    QWidget* mainWindow();
    QWidget* settingsWindow() const { return m_settings; }
    QWidget* previewWindow(const QUuid& taskID) const { return m_previews.value(taskID); }
    int previewWindowCount() const;

    // The router's window action.
    void openWindow(const QString& id, const std::optional<QUuid>& value);
    void showMain();
    QWidget* showPreview(const std::optional<QUuid>& taskID);
    void showSettings();

    // Hands this manager's actions to the router.
    void registerRouterActions();

    // Shows, raises and activates a window.
    static void present(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowRouter& m_router;
    MainWindowFactory m_mainFactory;
    PreviewWindowFactory m_previewFactory;
    SettingsWindowFactory m_settingsFactory;
    std::function<void()> m_mainShown;
    std::function<void(QWidget*, const QString&)> m_decorate;
    QPointer<QWidget> m_main;
    QPointer<QWidget> m_settings;
    QHash<QUuid, QPointer<QWidget>> m_previews;
    QList<QPointer<QWidget>> m_unkeyedPreviews;
};
