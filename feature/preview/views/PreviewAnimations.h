#pragma once

#include <QEasingCurve>
#include <QObject>
#include <functional>

// The preview's small animations (fades, the divider's mode change, swap
// sides). Tests and screenshots turn them off: the end value then applies
// at once.
namespace PreviewAnimations {

bool enabled();
void setEnabled(bool enabled);

// Runs `apply` from `from` to `to` over `ms` on `owner` (replacing the
// animation of the same name there), or once with `to` when off. `done`
// runs after the last step, unless a newer animation of that name replaced
// this one first.
void run(QObject* owner, const char* name, double from, double to, int ms, const QEasingCurve& curve,
         const std::function<void(double)>& apply, const std::function<void()>& done = {});

// Whether an animation of that name runs on `owner`.
bool isRunning(const QObject* owner, const char* name);

}  // namespace PreviewAnimations
