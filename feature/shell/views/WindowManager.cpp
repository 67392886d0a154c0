/*
 * Builds windows on demand through replaceable factories and brings them to the front. The main
 * and Settings windows survive closing and are reused, while previews are deleted on close and
 * drop out of the records through their destroyed signal. Requests arrive by direct call or
 * through the actions given to the router. Factories and the decorator affect only windows built
 * after they are set, so they belong before the first request.
 */
#include "shell/views/WindowManager.h"

#include <QEvent>
#include <QMainWindow>
#include <QWidget>

#include "shell/views/StandInWindows.h"

WindowManager::WindowManager(WindowRouter& router, QObject* parent) : QObject(parent), m_router(router) {
    m_router.setSettingsFallback([this] { showSettings(); });
}

WindowManager::~WindowManager() {
    // The fallback captures this object, and the router is only referenced here and may live
    // longer.
    m_router.setSettingsFallback({});
    delete m_main;
    delete m_settings;
    for (const auto& window : std::as_const(m_previews)) delete window;
    for (const auto& window : std::as_const(m_unkeyedPreviews)) delete window;
}

void WindowManager::setMainWindowFactory(MainWindowFactory factory) {
    m_mainFactory = std::move(factory);
}
void WindowManager::setPreviewWindowFactory(PreviewWindowFactory factory) {
    m_previewFactory = std::move(factory);
}
void WindowManager::setSettingsWindowFactory(SettingsWindowFactory factory) {
    m_settingsFactory = std::move(factory);
}
void WindowManager::setMainWindowShownHook(std::function<void()> hook) {
    m_mainShown = std::move(hook);
}
void WindowManager::setWindowDecorator(std::function<void(QWidget*, const QString&)> decorator) {
    m_decorate = std::move(decorator);
}

QWidget* WindowManager::mainWindow() {
    if (m_main) return m_main;
    m_main = m_mainFactory ? m_mainFactory() : new QMainWindow;
    m_main->setAttribute(Qt::WA_DeleteOnClose, false);
    m_main->setWindowTitle(QStringLiteral("Plumet"));
    m_main->resize(mainWindowSize);
    // Installed before anyone can show the window, so that its first show event already registers
    // the actions.
    m_main->installEventFilter(this);
    if (m_decorate) m_decorate(m_main, WindowRouter::mainWindowID);
    return m_main;
}

int WindowManager::previewWindowCount() const {
    int count = 0;
    for (const auto& window : m_previews) count += window ? 1 : 0;
    for (const auto& window : m_unkeyedPreviews) count += window ? 1 : 0;
    return count;
}

void WindowManager::present(QWidget* window) {
    if (!window) return;
    // show() would leave a minimized window minimized.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

// An id that matches neither window is ignored, and the value matters to previews only.
void WindowManager::openWindow(const QString& id, const std::optional<QUuid>& value) {
    if (id == WindowRouter::mainWindowID)
        showMain();
    else if (id == WindowRouter::previewWindowID)
        showPreview(value);
}

void WindowManager::showMain() {
    present(mainWindow());
}

QWidget* WindowManager::showPreview(const std::optional<QUuid>& taskID) {
    if (taskID) {
        // An unknown id and a window already destroyed both give null here and lead to a new
        // window. A live preview is only presented, not resized or decorated again.
        if (QWidget* existing = m_previews.value(*taskID)) {
            present(existing);
            return existing;
        }
    }
    QWidget* window = m_previewFactory ? m_previewFactory(taskID) : new StandInPreviewWindow(taskID);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->resize(previewWindowSize);
    if (m_decorate) m_decorate(window, WindowRouter::previewWindowID);
    if (taskID)
        m_previews.insert(*taskID, window);
    else
        m_unkeyedPreviews.append(window);
    // The QPointers to the window are already null when destroyed is emitted, so the unkeyed list
    // can be swept by isNull(). A keyed entry is removed by its id, or its key would stay in the
    // hash.
    connect(window, &QObject::destroyed, this, [this, taskID] {
        if (taskID) m_previews.remove(*taskID);
        m_unkeyedPreviews.removeIf([](const QPointer<QWidget>& window) { return window.isNull(); });
    });
    present(window);
    return window;
}

void WindowManager::showSettings() {
    if (!m_settings) {
        m_settings = m_settingsFactory ? m_settingsFactory() : new StandInSettingsWindow;
        m_settings->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    present(m_settings);
}

void WindowManager::registerRouterActions() {
    m_router.registerActions(
        [this](const QString& id, const std::optional<QUuid>& value) { openWindow(id, value); },
        [this] { showSettings(); });
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    // Reacting to the event rather than to showMain() also covers other code showing the window
    // that mainWindow() returned. The event is not consumed.
    if (watched == m_main && event->type() == QEvent::Show) {
        registerRouterActions();
        if (m_mainShown) m_mainShown();
    }
    return QObject::eventFilter(watched, event);
}
