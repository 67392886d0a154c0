/*
 * Runs named value animations that live as children of their owner, so the object name is enough
 * to find a running one and no table is needed. A global switch, on by default, decides at each
 * run() whether to animate or to apply the end value synchronously; flipping it leaves running
 * animations alone.
 */
#include "preview/views/PreviewAnimations.h"

#include <QVariantAnimation>

namespace PreviewAnimations {

namespace {
bool g_enabled = true;
}

bool enabled() {
    return g_enabled;
}

void setEnabled(bool on) {
    g_enabled = on;
}

void run(QObject* owner, const char* name, double from, double to, int ms, const QEasingCurve& curve,
         const std::function<void(double)>& apply, const std::function<void()>& done) {
    const QString objectName = QString::fromLatin1(name);
    if (auto* previous = owner->findChild<QVariantAnimation*>(objectName, Qt::FindDirectChildrenOnly)) {
        previous->stop();
        previous->deleteLater();
        // deleteLater() leaves the old animation a child until the event loop runs. Clearing its
        // name keeps the next lookup from finding it instead of the new one.
        previous->setObjectName({});
    }
    // The replaced animation is already stopped here, so it cannot overwrite the end value later.
    if (!g_enabled || ms <= 0) {
        apply(to);
        if (done) done();
        return;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setObjectName(objectName);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply](const QVariant& value) { apply(value.toDouble()); });
    // finished() comes only at the end: a replaced animation is stopped first.
    if (done) QObject::connect(animation, &QAbstractAnimation::finished, owner, [done] { done(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool isRunning(const QObject* owner, const char* name) {
    const auto* animation =
        owner->findChild<QVariantAnimation*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    return animation && animation->state() == QAbstractAnimation::Running;
}

}  // namespace PreviewAnimations
