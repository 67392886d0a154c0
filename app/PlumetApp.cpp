#include "PlumetApp.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "PreviewOption.h"
#include "Registration.h"
#include "settings/PresetManager.h"
#include "shell/DefaultSettings.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/views/LastWindowPolicy.h"

PlumetApp::PlumetApp(QApplication& app, std::unique_ptr<InstanceChannel> channel, QStringList arguments)
    : m_app(app), m_channel(std::move(channel)), m_arguments(std::move(arguments)), m_delegate(m_arguments) {}

PlumetApp::~PlumetApp() = default;

void PlumetApp::start() {
    registerParts(*this);

    // The catalogue loads once the event loop runs.
    QTimer::singleShot(0, this, [this] {
        if (m_loadCatalogue) m_loadCatalogue();
    });
    registerDefaultSettings(SettingsStore::shared());
    PresetManager::migrateStoredPresets(SettingsStore::shared());

    m_delegate.willFinishLaunching();

    m_windows.setMainWindowShownHook([this] { m_delegate.finishAppleEventsSetup(); });
    m_windows.showMain();

    std::optional<QString> previewFile;
    const QStringList launchArguments = PreviewOption::take(m_arguments, QDir::currentPath(), &previewFile);
    m_delegate.handleLaunchArguments(launchArguments.mid(1), QDir::currentPath());
    if (previewFile) PreviewOption::start(m_windows, *previewFile);
    m_delegate.didFinishLaunching();

    if (m_channel) {
        connect(m_channel.get(), &InstanceChannel::received, this,
                [this](const InstanceChannel::Message& message) {
                    m_delegate.handleForwardedArguments(message.arguments, message.workingFolder);
                });
        QString problem;
        if (!m_channel->listen(&problem))
            qCCritical(Log::app(), "Later launches cannot reach this one: %s", qUtf8Printable(problem));
    }

    new LastWindowPolicy(
        m_app, [this] { return m_keepsRunning && m_keepsRunning(); }, [] { QCoreApplication::quit(); });
    connect(&m_app, &QCoreApplication::aboutToQuit, this, [this] {
        m_delegate.willTerminate();
        if (m_channel) m_channel->release();
    });
}
