#include "PlumetApp.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "PreviewOption.h"
#include "Registration.h"
#include "SignalQuit.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/URLExpander.h"
#include "mainwindow/RefusalNotice.h"
#include "mainwindow/views/MainView.h"
#include "preview/PreviewSaves.h"
#include "settings/PresetManager.h"
#include "shell/AppCommands.h"
#include "shell/AppInfo.h"
#include "shell/AppInstallLocation.h"
#include "shell/AppRelocator.h"
#include "shell/ClearAllSettings.h"
#include "shell/DefaultSettings.h"
#include "shell/DockIcons.h"
#include "shell/DockVisibilityController.h"
#include "shell/InstallLocationNoticeModel.h"
#include "shell/Log.h"
#include "shell/PlumetChangelog.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"
#include "shell/UpdateCheckBridge.h"
#include "shell/UpdaterController.h"
#include "shell/views/InstallLocationNotice.h"
#include "shell/views/LastWindowPolicy.h"
#include "shell/views/MenuBuilder.h"
#include "shell/views/MessageBoxAlerts.h"
#include "shell/views/TaskbarPresence.h"
#include "shell/views/TrayController.h"
#include "shell/views/WheelPolicy.h"

namespace {

// A later launch learns at once when none of its items can be added, for the
// reasons the window lists too. Folders and archives pass here: only their
// expansion can judge them, and the launch waits for that.
QString refusalOfForwarded(const InstanceChannel::Message& message) {
    for (const QString& argument : message.arguments)
        if (argument.startsWith(QStringLiteral("--preview"))) return {};
    const AppDelegate::Items items = AppDelegate::classify(message.arguments, message.workingFolder);
    QList<URLExpander::Refusal> refused;
    QList<QUrl> given = items.files;
    for (const QString& link : items.urls) {
        if (AppDelegate::isMainWindowURL(link)) return {};
        given.append(QUrl(link));
    }
    for (const QUrl& item : std::as_const(given)) {
        const std::optional<QString> reason = URLExpander::refusalWithoutOpening(item);
        if (!reason) return {};
        refused.append({item, *reason});
    }
    if (refused.isEmpty()) return {};
    const RefusalNotice::Text text = RefusalNotice::make(refused);
    return text.message + u'\n' + text.details;
}

}  // namespace

PlumetApp::PlumetApp(QApplication& app, std::unique_ptr<InstanceChannel> channel, QStringList arguments)
    : m_app(app), m_channel(std::move(channel)), m_arguments(std::move(arguments)), m_delegate(m_arguments) {}

PlumetApp::~PlumetApp() {
    delete m_tray;
}

void PlumetApp::start() {
    // Before any other part hears of the quit: from then on nothing new
    // starts, whatever the quit delivers.
    connect(&m_app, &QCoreApplication::aboutToQuit, this, [] { TaskPools::beginQuit(); });
    registerParts(*this);
    WheelPolicy::install();

    // The catalogue loads once the event loop runs.
    QTimer::singleShot(0, this, [this] {
        if (m_loadCatalogue) m_loadCatalogue();
    });
    registerDefaultSettings(SettingsStore::shared());
    PresetManager::migrateStoredPresets(SettingsStore::shared());

    m_delegate.willFinishLaunching();

    // Made once, as the windows are first built.
    m_updater =
        new UpdaterController(std::make_unique<NullUpdateBackend>(), QVariant(AppInfo::updatePublicKey()),
                              UpdateCheckBridge::shared(), {}, this);
    m_commands = new AppCommands({[] { PlumetChangelog::presenter().show(); },
                                  [this] { m_updater->checkForUpdates(); },
                                  [this] {
                                      if (m_presentImportPanel) m_presentImportPanel();
                                  },
                                  [this] { clearAllSettings(); },
                                  [] { QCoreApplication::quit(); },
                                  {}},
                                 std::nullopt, this);
    m_commands->setCanCheckForUpdates(m_updater->canCheckForUpdates());
    connect(m_updater, &UpdaterController::canCheckForUpdatesChanged, m_commands,
            &AppCommands::setCanCheckForUpdates);
    m_windows.setWindowDecorator(
        [this](QWidget* window, const QString&) { MenuBuilder::install(window, *m_commands); });
    m_tray = new TrayController(m_windows, SettingsStore::shared(), UpdateCheckBridge::shared(),
                                {[this] {
                                     if (m_presentImportPanel) m_presentImportPanel();
                                 },
                                 [] { QCoreApplication::quit(); },
                                 {}});

    new TaskbarPresence(DockVisibilityController::shared(), this);

    m_windows.setMainWindowShownHook([this] {
        m_delegate.finishAppleEventsSetup();
        presentInstallLocationNotice();
    });
    m_windows.showMain();

    std::optional<QString> previewFile;
    const QStringList launchArguments = PreviewOption::take(
        PreviewOption::takeState(m_arguments, QDir::currentPath()), QDir::currentPath(), &previewFile);
    m_delegate.handleLaunchArguments(launchArguments.mid(1), QDir::currentPath());
    if (previewFile) PreviewOption::start(m_windows, *previewFile);
    m_delegate.addDidFinishLaunchingStep([] { DockVisibilityController::shared().apply(); });
    m_delegate.addDidFinishLaunchingStep([] {
        DockIcons::restoreDockIcon(
            SettingsStore::shared(), DockIcons::applicationLookup(),
            [](const QImage& image) { QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image))); });
    });
    m_delegate.addDidFinishLaunchingStep([] { PlumetChangelog::showWhatsNewIfNeeded(); });
    m_delegate.didFinishLaunching();

    if (m_channel) {
        const auto take = [this](const InstanceChannel::Message& message,
                                 const InstanceChannel::Answer& answer) {
            // "--preview FILE" handed over opens the preview here, as at launch.
            std::optional<QString> previewFile;
            const QStringList rest =
                PreviewOption::take(PreviewOption::takeState(message.arguments, message.workingFolder),
                                    message.workingFolder, &previewFile);
            m_delegate.handleForwardedArguments(rest, message.workingFolder,
                                                previewFile ? InstanceChannel::Answer() : answer);
            if (previewFile) {
                PreviewOption::start(m_windows, *previewFile);
                if (answer) answer(QString());
            }
        };
        // Items refused without opening are still listed in the window.
        connect(m_channel.get(), &InstanceChannel::received, this,
                [take](const InstanceChannel::Message& message) { take(message, {}); });
        // The later launch learns whether anything was added once the
        // window's intake has expanded its items.
        m_channel->setIntake(take);
        m_channel->setJudge(refusalOfForwarded);
        QString problem;
        if (!m_channel->listen(&problem))
            qCCritical(Log::app(), "Later launches cannot reach this one: %s", qUtf8Printable(problem));
    }

    new LastWindowPolicy(
        m_app, [this] { return m_tray && m_tray->isVisible(); }, [] { QCoreApplication::quit(); });
    connect(&m_app, &QCoreApplication::aboutToQuit, this, [this] {
        // A save from a preview is the user's work: quitting waits for it,
        // as long as the optimizer may take. Conversions would hold the exit
        // past that bound (and the threads a save needs): they stop first,
        // and the gradings of their rows with them. A task being optimized
        // again goes on: a save from its preview waits for it.
        AsyncImageProcessingQueue& queue = AsyncImageProcessingQueue::shared();
        PreviewSaves& saves = PreviewSaves::of(queue);
        queue.cancelConversions();
        if (quittingOnSignal()) {
            // No one is there to answer an alert: failures are logged.
            if (!saves.finishBeforeQuit(nullptr, m_saveWaitAtQuit))
                for (const QUrl& original : saves.pendingOriginals())
                    qCCritical(Log::app(),
                               "Quitting on a signal: the save from the preview of %s did not finish",
                               qUtf8Printable(original.fileName()));
        } else {
            MessageBoxAlerts alerts(nullptr);
            saves.finishBeforeQuit(&alerts, m_saveWaitAtQuit);
        }
        // An optimization the wait did not see end is not waited for.
        queue.cancelAll();
        // The work still queued or running ends here, its futures' last steps
        // included, while the windows, models and application it reaches
        // are all still there.
        TaskPools::finishAtQuit();
        // Counted once the files written before the quit have their names.
        if (const qsizetype unsaved = queue.unsavedAtQuit(); unsaved > 0 && quittingOnSignal())
            qCCritical(Log::app(), "Quitting on a signal: %lld conversions did not finish",
                       static_cast<long long>(unsaved));
        m_delegate.willTerminate();
        if (m_channel) m_channel->release();
    });
}

void PlumetApp::clearAllSettings() {
    MessageBoxAlerts alerts(m_windows.mainWindow()->isVisible() ? m_windows.mainWindow() : nullptr);
    ClearAllSettings{alerts, SettingsStore::shared(), AppInfo::identifier(), m_clearAllBookmarks}.run();
}

void PlumetApp::presentInstallLocationNotice() {
    if (m_notice) return;
    if (AppInstallLocation::launchStatus() == AppInstallLocation::Status::installed) return;
    if (StoredSettings::suppressInstallLocationNotice.read(SettingsStore::shared())) return;
    QTimer::singleShot(0, this, [this] {
        if (m_notice) return;
        LinuxInstallPlatform::Roots roots;
        if (m_isSandboxed) roots.sandboxed = m_isSandboxed();
        m_installPlatform = std::make_unique<LinuxInstallPlatform>(roots);
        auto* relocator = new AppRelocator(
            *m_installPlatform,
            [this] {
                if (m_channel) m_channel->release();
            },
            [] { QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); }); });
        auto* model = new InstallLocationNoticeModel(AppInstallLocation::launchStatus(), *relocator, [] {
            StoredSettings::suppressInstallLocationNotice.write(SettingsStore::shared(), true);
        });
        auto* notice = new InstallLocationNotice(*model, m_windows.mainWindow());
        notice->setAttribute(Qt::WA_DeleteOnClose);
        model->setParent(notice);
        connect(notice, &QObject::destroyed, this, [this, relocator] {
            delete relocator;
            emit installLocationNoticeClosed();
        });
        m_notice = notice;
        // In turn with the main window's other sheets.
        if (auto* main = qobject_cast<MainView*>(m_windows.mainWindow()))
            main->presentSheet(notice);
        else
            notice->open();
    });
}
