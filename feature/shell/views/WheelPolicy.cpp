/*
 * Filters the events of the whole application and acts at two moments. When a control is polished
 * it loses the ability to gain focus by wheel, and when a wheel event reaches a control without
 * focus, the event is withheld from it. The second step relies on the first, as it decides by
 * focus alone.
 */
#include "shell/views/WheelPolicy.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

bool editsOnWheel(const QObject* object) {
    // QScrollBar is itself a QAbstractSlider, so it has to be ruled out first.
    if (qobject_cast<const QScrollBar*>(object)) return false;
    return qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QComboBox*>(object) ||
           qobject_cast<const QAbstractSpinBox*>(object);
}

}  // namespace

void WheelPolicy::install() {
    static WheelPolicy* installed = nullptr;
    if (installed || !QCoreApplication::instance()) return;
    installed = new WheelPolicy(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

bool WheelPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && editsOnWheel(watched)) {
        // The wheel alone must not give focus, or its first notch would.
        auto* widget = static_cast<QWidget*>(watched);
        // WheelFocus includes the bits of StrongFocus, so the whole mask is compared; a plain
        // nonzero test would also match click-only or tab-only focus.
        if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel || !editsOnWheel(watched)) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (control->hasFocus()) return false;
    // Ignored, the event goes on to the parents: the form's scroll area.
    event->ignore();
    return true;
}
