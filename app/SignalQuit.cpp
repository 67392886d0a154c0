#include "SignalQuit.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

#include "shell/Log.h"

namespace {

int signalPipe[2] = {-1, -1};
bool signalled = false;

void onSignal(int number) {
    const char byte = static_cast<char>(number);
    // Only async-signal-safe work here; the notifier quits on the GUI thread.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Hides every window that is shown once the quit has begun: a dialog that
// runs its own loop returns unanswered instead of waiting for a user.
class HideShownWindows final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow()) {
                // Not while it is being shown: the window would reach the
                // screen after the hide.
                QMetaObject::invokeMethod(
                    widget,
                    [window = QPointer<QWidget>(widget)] {
                        if (window) window->hide();
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }
};

void quitNow(QApplication& app, int number) {
    signalled = true;
    qCInfo(Log::app(), "Quitting on signal %d", number);
    app.installEventFilter(new HideShownWindows(&app));
    // Hidden, a dialog's own loop ends and its caller sees no answer.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->isVisible()) window->hide();
    // Unlike quit(), which a window refusing to close can stop, this ends
    // every running loop.
    QCoreApplication::exit(0);
}

}  // namespace

bool quittingOnSignal() {
    return signalled;
}

void quitOnTerminationSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, &app] {
        char byte = 0;
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        quitNow(app, got == 1 ? int(byte) : 0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
