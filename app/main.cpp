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

    // A later launch hands its items to the running Plumet and ends.
    const QStringList arguments = argumentsOf(argc, argv);
    auto channel = std::make_unique<InstanceChannel>(InstanceChannel::defaultSocketPath());
    if (!channel->claimPrimary()) {
        const auto result = InstanceChannel::send(channel->socketPath(),
                                                  {QDir::currentPath(), arguments.mid(1)}, forwardTimeoutMs);
        if (result == InstanceChannel::SendResult::delivered) return 0;
        std::fprintf(stderr, "plumet: %s\n",
                     qUtf8Printable(InstanceChannel::describe(result, forwardTimeoutMs)));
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
