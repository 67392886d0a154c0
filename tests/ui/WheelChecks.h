#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace plumet::test {

// One notch of the mouse wheel over the middle of `widget`, delivered as
// QApplication delivers the window system's: to the widget under the
// pointer, then up to its parents until one takes it. `notches` > 0 scrolls up.
inline void turnWheelOver(QWidget* widget, int notches) {
    const QPoint centre = widget->rect().center();
    QWidget* target = widget->childAt(centre) ? widget->childAt(centre) : widget;
    const QPointF global = widget->mapToGlobal(QPointF(centre));
    for (QWidget* w = target; w; w = w->parentWidget()) {
        QWheelEvent event(w->mapFromGlobal(global), global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.ignore();
        QApplication::sendEvent(w, &event);
        if (event.isAccepted() || w->isWindow()) break;
    }
    QApplication::processEvents();
}

// Brings `control` into the form's view, turns the wheel over it without
// focus and answers whether the form scrolled.
inline bool wheelOverScrollsTheForm(QWidget* control, QScrollArea* form) {
    form->ensureWidgetVisible(control);
    form->setFocus();
    QApplication::processEvents();
    QScrollBar* bar = form->verticalScrollBar();
    const int before = bar->value();
    turnWheelOver(control, before < bar->maximum() ? -1 : 1);
    return bar->value() != before;
}

}  // namespace plumet::test
