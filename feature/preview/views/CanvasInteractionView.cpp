/*
 * Translates Qt input events into calls on a CanvasInteraction, which decides what they mean. Each
 * mouse, wheel and gesture handler passes the position along with the current widget size; nothing
 * else is kept here between events. What comes back is either a cursor, through the setCursor
 * callback that the constructor installs, or for keys a yes or no that decides who handles the
 * press.
 */
#include "preview/views/CanvasInteractionView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace {

// The switch has no default, so the compiler can warn when a cursor is added without a case; the
// final return covers a value outside the enum.
Qt::CursorShape shape(CanvasInteraction::Cursor cursor) {
    switch (cursor) {
        case CanvasInteraction::Cursor::arrow:
            return Qt::ArrowCursor;
        case CanvasInteraction::Cursor::closedHand:
            return Qt::ClosedHandCursor;
        case CanvasInteraction::Cursor::openHand:
            return Qt::OpenHandCursor;
        case CanvasInteraction::Cursor::splitHorizontal:
            return Qt::SplitHCursor;
        case CanvasInteraction::Cursor::splitVertical:
            return Qt::SplitVCursor;
        case CanvasInteraction::Cursor::cross:
            return Qt::CrossCursor;
        case CanvasInteraction::Cursor::pointingHand:
            return Qt::PointingHandCursor;
    }
    return Qt::ArrowCursor;
}

CanvasInteraction::Key keyOf(int key) {
    switch (key) {
        case Qt::Key_Left:
            return CanvasInteraction::Key::left;
        case Qt::Key_Right:
            return CanvasInteraction::Key::right;
        case Qt::Key_Up:
            return CanvasInteraction::Key::up;
        case Qt::Key_Down:
            return CanvasInteraction::Key::down;
        case Qt::Key_Escape:
            return CanvasInteraction::Key::escape;
        default:
            return CanvasInteraction::Key::other;
    }
}

}  // namespace

CanvasInteractionView::CanvasInteractionView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent would not
    // get to its hover branch.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(tr("Image canvas"));
    m_interaction.setCursor = [this](CanvasInteraction::Cursor cursor) { setCursor(shape(cursor)); };
}

void CanvasInteractionView::mousePressEvent(QMouseEvent* event) {
    // The base class ignores other buttons, so they travel on to the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_interaction.press(event->position(), viewSize(), 1);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so this
// passes click count 2; a release follows it as usual.
void CanvasInteractionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    m_interaction.press(event->position(), viewSize(), 2);
}

void CanvasInteractionView::mouseMoveEvent(QMouseEvent* event) {
    // buttons() is the held state; button() is empty for a move. Hovering counts only in the
    // active window, while a drag goes on regardless.
    if (event->buttons() & Qt::LeftButton)
        m_interaction.drag(event->position(), viewSize());
    else if (window()->isActiveWindow())
        m_interaction.hover(event->position(), viewSize());
}

void CanvasInteractionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_interaction.release(event->position(), viewSize());
}

void CanvasInteractionView::leaveEvent(QEvent* event) {
    m_interaction.exit();
    QWidget::leaveEvent(event);
}

void CanvasInteractionView::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool alt = modifiers & Qt::AltModifier;
    // Both deltas are passed since a plain wheel may fill only the angle one. On X11 (xcb) the
    // pixel delta depends on the driver, so the platform is passed as well.
    const QPointF delta =
        CanvasInteraction::wheelDelta(QPointF(event->pixelDelta()), QPointF(event->angleDelta()), alt,
                                      QGuiApplication::platformName() == u"xcb");
    m_interaction.scroll(delta.x(), delta.y(), alt || (modifiers & Qt::ControlModifier), event->position(),
                         viewSize());
    event->accept();
}

void CanvasInteractionView::keyPressEvent(QKeyEvent* event) {
    if (m_interaction.key(keyOf(event->key()), event->modifiers() & Qt::ShiftModifier))
        event->accept();
    else
        QWidget::keyPressEvent(event);  // ignored: the window sees it
}

bool CanvasInteractionView::event(QEvent* event) {
    // QWidget has no separate handler for native gestures, so they are caught here. Other events
    // must reach QWidget::event, which calls the handlers above.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            m_interaction.magnify(gesture->value(), gesture->position(), viewSize());
            return true;
        }
        if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
            m_interaction.smartMagnify(gesture->position(), viewSize());
            return true;
        }
    }
    return QWidget::event(event);
}
