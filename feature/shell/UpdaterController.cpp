/*
 * Starts the update backend, schedules the one delayed check, and passes the backend's can-check
 * state on to this controller's signal and to the bridge. The bridge's action leads back through
 * checkForUpdates() to the same backend. The callbacks hold guarded pointers, because they can
 * outlive the controller or the bridge.
 */
#include "shell/UpdaterController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "shell/UpdateCheckBridge.h"

bool UpdaterController::shouldStartUpdater(const QVariant& publicKey) {
    // The type must be exactly QString: a number or byte array is refused, although toString()
    // could convert it.
    if (!publicKey.isValid() || publicKey.metaType().id() != QMetaType::QString) return false;
    const QString key = publicKey.toString();
    return !key.isEmpty() && !key.startsWith(placeholderPrefix);
}

UpdaterController::UpdaterController(std::unique_ptr<UpdateBackend> backend, const QVariant& publicKey,
                                     UpdateCheckBridge& bridge, Scheduler scheduler, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {
    if (!scheduler)
        scheduler = [](int milliseconds, std::function<void()> work) {
            QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(work));
        };
    const bool start = shouldStartUpdater(publicKey);
    m_backend->start(start);
    if (start) {
        m_backend->setAutomaticChecks(true);
        // Holds the framework until the check has run.
        scheduler(backgroundCheckDelayMs, [backend = m_backend] { backend->checkInBackground(); });
    }
    QPointer<UpdaterController> self(this);
    m_backend->observeCanCheck([self](bool canCheck) {
        // The state is delivered at once on observing, so a first false equals the initial
        // m_canCheck and emits nothing.
        if (!self || self->m_canCheck == canCheck) return;
        self->m_canCheck = canCheck;
        emit self->canCheckForUpdatesChanged(canCheck);
    });
    bridge.setAction([self] {
        if (self) self->checkForUpdates();
    });
    QPointer<UpdateCheckBridge> target(&bridge);
    m_backend->observeCanCheck([target](bool canCheck) {
        // The zero timer sets the bridge on a later event-loop turn, so its listeners do not run
        // inside the backend's report.
        QTimer::singleShot(0, target.data(), [target, canCheck] {
            if (target) target->setCanCheck(canCheck);
        });
    });
}

UpdaterController::~UpdaterController() = default;

void UpdaterController::checkForUpdates() {
    m_backend->checkForUpdates();
}
