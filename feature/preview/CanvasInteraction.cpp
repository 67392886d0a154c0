/*
 * Treats a press as either a custom drag or a pan, and turns the remaining input into pan and zoom
 * calls. press() chooses by setting m_activeCustomID or m_lastDragPoint, drag() acts on whichever
 * is set, and release() clears it, so the three belong in that order. Callbacks are tested before
 * they are called, so a canvas may leave some unset.
 */
#include "preview/CanvasInteraction.h"

void CanvasInteraction::updateCursor(QPointF point, QSizeF viewSize) {
    std::optional<Cursor> cursor;
    if (hoverCursor) cursor = hoverCursor(point, viewSize);
    show(cursor.value_or(Cursor::arrow));
}

void CanvasInteraction::press(QPointF point, QSizeF viewSize, int clickCount) {
    // The second click zooms and starts no drag: the first click's release cleared the state, so
    // moves before the next release do nothing.
    if (clickCount == 2) {
        if (onSmartZoom) onSmartZoom(point, viewSize);
        return;
    }
    if (hitTest) {
        if (const auto id = hitTest(point, viewSize)) {
            // A custom target always wins over panning.
            m_activeCustomID = id;
            if (onCustomDragBegin) onCustomDragBegin(*id, point, viewSize);
            return;
        }
    }
    m_activeCustomID.reset();
    m_lastDragPoint = point;
    show(Cursor::closedHand);
}

void CanvasInteraction::drag(QPointF point, QSizeF viewSize) {
    if (m_activeCustomID) {
        if (onCustomDragChanged) onCustomDragChanged(*m_activeCustomID, point, viewSize);
        return;
    }
    if (m_lastDragPoint) {
        // The pan is the step since the previous event, not since the press: x going 100, 104, 110
        // sends 4 and then 6.
        if (onPan) onPan(QSizeF(point.x() - m_lastDragPoint->x(), point.y() - m_lastDragPoint->y()));
        m_lastDragPoint = point;
    }
}

void CanvasInteraction::release(QPointF point, QSizeF viewSize) {
    if (m_activeCustomID) {
        // Cleared before the callback, so a call back into this object from onCustomDragEnd finds
        // no drag active.
        m_activeCustomID.reset();
        if (onCustomDragEnd) onCustomDragEnd();
    } else {
        m_lastDragPoint.reset();
    }
    updateCursor(point, viewSize);
}

void CanvasInteraction::hover(QPointF point, QSizeF viewSize) {
    updateCursor(point, viewSize);
}

void CanvasInteraction::exit() {
    show(Cursor::arrow);
}

void CanvasInteraction::magnify(double magnification, QPointF point, QSizeF viewSize) {
    if (magnification == 0) return;
    if (onZoom) onZoom(1 + magnification, point, viewSize);
}

void CanvasInteraction::smartMagnify(QPointF point, QSizeF viewSize) {
    if (onSmartZoom) onSmartZoom(point, viewSize);
}

void CanvasInteraction::scroll(double dx, double dy, bool zoomModifier, QPointF point, QSizeF viewSize) {
    if (zoomModifier) {
        if (dy == 0) return;
        if (onZoom) onZoom(1 + dy * kWheelZoomPerPoint, point, viewSize);
        return;
    }
    if (dx == 0 && dy == 0) return;
    if (onPan) onPan(QSizeF(dx, dy));
}

// The arrow names the way the view travels, so right sends a negative x, 40 or 150 with Shift. An
// arrow counts as consumed even when onPan is unset.
bool CanvasInteraction::key(Key key, bool shift) {
    const double step = shift ? kShiftArrowStep : kArrowStep;
    std::optional<QSizeF> delta;
    switch (key) {
        case Key::left:
            delta = QSizeF(step, 0);
            break;
        case Key::right:
            delta = QSizeF(-step, 0);
            break;
        case Key::down:
            delta = QSizeF(0, -step);
            break;
        case Key::up:
            delta = QSizeF(0, step);
            break;
        case Key::escape:
        case Key::other:
            return false;
    }
    if (onPan) onPan(*delta);
    return true;
}

QPointF CanvasInteraction::wheelDelta(QPointF pixelDelta, QPointF angleDelta, bool altHeld,
                                      bool swapsAltAxes) {
    // One notch of 120 becomes 10 points, which scroll() with the zoom modifier turns into a
    // factor of 1.1.
    QPointF delta = !pixelDelta.isNull() ? pixelDelta : angleDelta / 120.0 * 10.0;
    if (altHeld && swapsAltAxes) delta = QPointF(delta.y(), delta.x());
    return delta;
}
