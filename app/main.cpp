#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <cstdio>

#include "PlumetApp.h"
#include "QtSoundBackend.h"
#include "SignalQuit.h"
#include "shell/AppInfo.h"
#include "shell/InstanceChannel.h"
#include "shell/Resources.h"
#include "shell/SoundManager.h"
#include "trace/input/CancellableDevice.h"

namespace {

constexpr int forwardTimeoutMs = 5000;

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    // Debug lines stay off unless QT_LOGGING_RULES turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("plumet.*.debug=false"));
    // A cancelled decode (quit, a removed row) leaves out the complaints of
    // Qt's image readers about a file cut short; all else is printed as before.
    QuietOnceCancelled::installMessageFilter();

    const QStringList arguments = argumentsOf(argc, argv);
    // Answered before any instance hand-off: a moved copy is checked with it.
    if (arguments.size() == 2 && arguments[1] == u"--version") {
        std::printf("%s %s\n", qUtf8Printable(AppInfo::name()), qUtf8Printable(AppInfo::version()));
        return 0;
    }

    // A later launch hands its items to the running Plumet and ends.
    QString problem;
    const QString socketPath = InstanceChannel::defaultSocketPath(&problem);
    std::unique_ptr<InstanceChannel> channel;
    if (socketPath.isEmpty())
        std::fprintf(stderr, "plumet: %s; running without single instance\n", qUtf8Printable(problem));
    else
        channel = std::make_unique<InstanceChannel>(socketPath);
    if (channel && !channel->claimPrimary()) {
        QString refused;
        const auto result = InstanceChannel::send(
            channel->socketPath(), {QDir::currentPath(), arguments.mid(1)}, forwardTimeoutMs, &refused);
        if (result == InstanceChannel::SendResult::delivered) return 0;
        std::fprintf(stderr, "plumet: %s\n",
                     qUtf8Printable(InstanceChannel::describe(result, forwardTimeoutMs)));
        if (!refused.isEmpty()) std::fprintf(stderr, "%s\n", qUtf8Printable(refused));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::name());
    QApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(AppInfo::identifier());
    if (const QString icon = Resources::dataFile(QStringLiteral("icons/AppIcon.png")); !icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));
    SoundManager::setBackendFactory([] { return std::make_unique<QtSoundBackend>(); });
    quitOnTerminationSignals(app);

    PlumetApp plumet(app, std::move(channel), arguments);
    plumet.start();
    return QApplication::exec();
}
