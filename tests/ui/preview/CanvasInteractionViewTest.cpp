/*
 * Sends synthetic Qt events to a CanvasInteractionView and checks which closures it calls and with
 * which numbers. The fixture builds a shown window with the view inside it. Each of its tests
 * attaches the Recorder to the view's interaction, plays a gesture through the helpers and
 * compares the recorded lines, in order, with an expected list. Events are delivered with
 * sendEvent, so the closures have run by the time a helper returns and no waiting is needed. The
 * wheel arithmetic is also tested alone, through a static function that needs no widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <QWidget>

#include "preview/views/CanvasInteractionView.h"
#include "ui/WidgetApplication.h"

namespace {

// Records every closure call as one line.
struct Recorder {
    // Numbers are written in the default format of QString::arg, which rounds to six digits: 1 +
    // 10 × 0.01 reads as 1.1 without floating-point noise.
    QStringList calls;
    // Read again at each hitTest call, so a test can change the answer in the middle of a drag.
    // Empty means that nothing is hit.
    std::optional<int> target;  // what hitTest answers

    // The closures keep this recorder's address, so it must stay in place while events are sent.
    // Without the hit test, the target and custom drag closures stay as the view made them.
    void attach(CanvasInteraction& i, bool withHitTest) {
        i.onPan = [this](QSizeF d) { calls << QStringLiteral("pan %1 %2").arg(d.width()).arg(d.height()); };
        i.onZoom = [this](double f, QPointF a, QSizeF) {
            calls << QStringLiteral("zoom %1 at %2,%3").arg(f).arg(a.x()).arg(a.y());
        };
        i.onSmartZoom = [this](QPointF p, QSizeF) {
            calls << QStringLiteral("smart %1,%2").arg(p.x()).arg(p.y());
        };
        if (withHitTest) {
            // The point is ignored: a test decides between hit and miss by setting target, not by
            // where it presses.
            i.hitTest = [this](QPointF, QSizeF) { return target; };
            i.onCustomDragBegin = [this](int id, QPointF p, QSizeF) {
                calls << QStringLiteral("begin %1 %2,%3").arg(id).arg(p.x()).arg(p.y());
            };
            i.onCustomDragChanged = [this](int id, QPointF p, QSizeF) {
                calls << QStringLiteral("changed %1 %2,%3").arg(id).arg(p.x()).arg(p.y());
            };
            i.onCustomDragEnd = [this] { calls << QStringLiteral("end"); };
        }
    }
};

class CanvasInteractionViewTest : public testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before any widget is made, so this comes first.
        plumet::test::ensureWidgetApplication();
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        // The window is the parent and deletes the view, which is why the fixture holds a plain
        // pointer.
        view = new CanvasInteractionView(window.get());
        view->setGeometry(0, 0, 300, 200);
        window->show();
    }

    // Here button is the one that changed and buttons are those held after the event. A drag
    // therefore passes no button with the left one held, and a release passes the left button with
    // none held.
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, view->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void doubleClick(QPointF p) { mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton); }
    void dragTo(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // The position is fixed, which is why the expected zoom lines end in 50,60. Angle deltas are
    // in eighths of a degree, 120 to a usual notch.
    void wheel(QPoint pixel, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(50, 60), view->mapToGlobal(QPointF(50, 60)), pixel, angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }
    // False means that neither the view nor its parent took the key, because Qt offers an ignored
    // key press to the parent widget.
    bool key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, k, modifiers);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    }

    std::unique_ptr<QWidget> window;
    CanvasInteractionView* view = nullptr;
    Recorder rec;
};

TEST_F(CanvasInteractionViewTest, DoubleClickSmartZoomsOnceAfterAnOrdinaryPress) {
    rec.attach(view->interaction(), false);
    // Qt reports the second press of a double click as MouseButtonDblClick, so the sequence is
    // press, release, double click, release. The first pair doesn't move and must leave no line.
    press({10, 20});
    release({10, 20});
    doubleClick({10, 20});
    release({10, 20});
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("smart 10,20")});
    // A third click is an ordinary press again: it starts a pan.
    press({10, 20});
    dragTo({12, 20});
    release({12, 20});
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("smart 10,20"), QStringLiteral("pan 2 0")}));
}

TEST_F(CanvasInteractionViewTest, PressOffTargetPansByPointerDifferences) {
    rec.attach(view->interaction(), false);
    press({10, 10});
    // The hand closes on the press itself, before any movement, and the release has to restore the
    // arrow.
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
    // Differences are taken from the previous event, not from the press: 10,10 to 15,7 gives 5 -3,
    // then 15,7 to 20,7 gives 5 0 rather than 10 -3.
    dragTo({15, 7});
    dragTo({20, 7});
    release({20, 7});
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("pan 5 -3"), QStringLiteral("pan 5 0")}));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CanvasInteractionViewTest, TargetPressNeverPansAndEndsOnce) {
    rec.attach(view->interaction(), true);
    rec.target = 7;
    press({10, 10});
    rec.target.reset();  // the pointer leaves the target
    // The id found at the press stays with the drag, so 7 is still reported although hitTest now
    // answers nothing. The point passed on is the position itself, not a difference.
    dragTo({200, 150});
    release({200, 150});
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("begin 7 10,10"), QStringLiteral("changed 7 200,150"),
                                      QStringLiteral("end")}));
}

TEST_F(CanvasInteractionViewTest, WheelPansAndModifiedWheelZooms) {
    rec.attach(view->interaction(), false);
    wheel({0, 0}, {0, 120}, Qt::NoModifier);       // a notch: 10 points
    wheel({3, -4}, {0, 0}, Qt::NoModifier);        // precise deltas as they come
    wheel({0, 0}, {0, 0}, Qt::NoModifier);         // nothing
    wheel({7, 0}, {0, 0}, Qt::NoModifier);         // horizontal only
    wheel({0, 0}, {0, 120}, Qt::ControlModifier);  // zoom 1 + 10 × 0.01
    wheel({0, 5}, {0, 0}, Qt::AltModifier);        // zoom 1.05
    wheel({6, 0}, {0, 0}, Qt::ControlModifier);    // no vertical delta: nothing
    // Seven wheel events leave five lines: the empty one and the purely horizontal one with Ctrl
    // call nothing.
    EXPECT_EQ(rec.calls,
              (QStringList{QStringLiteral("pan 0 10"), QStringLiteral("pan 3 -4"), QStringLiteral("pan 7 0"),
                           QStringLiteral("zoom 1.1 at 50,60"), QStringLiteral("zoom 1.05 at 50,60")}));
}

TEST(CanvasInteractionWheel, X11AltWheelIsTurnedBack) {
    // With both flags set, the horizontal 120 becomes a vertical 10. With the second flag off it
    // stays horizontal, and -240 is two notches the other way, so -20.
    EXPECT_EQ(CanvasInteraction::wheelDelta({}, QPointF(120, 0), true, true), QPointF(0, 10));
    EXPECT_EQ(CanvasInteraction::wheelDelta({}, QPointF(120, 0), true, false), QPointF(10, 0));
    EXPECT_EQ(CanvasInteraction::wheelDelta({}, QPointF(0, -240), false, true), QPointF(0, -20));
}

TEST_F(CanvasInteractionViewTest, PinchZoomsAndIgnoresZeroMagnification) {
    rec.attach(view->interaction(), false);
    auto device = QPointingDevice::primaryPointingDevice();
    // The factor is 1 + value. Zero would be a zoom by 1 and must not be reported; 0.25 gives
    // 1.25.
    for (double value : {0.0, 0.25}) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, device, 2, QPointF(5, 6),
                                  view->mapToGlobal(QPointF(5, 6)), QPointF(5, 6), value, QPointF());
        QApplication::sendEvent(view, &event);
    }
    QNativeGestureEvent tap(Qt::SmartZoomNativeGesture, device, 2, QPointF(8, 9),
                            view->mapToGlobal(QPointF(8, 9)), QPointF(8, 9), 0, QPointF());
    QApplication::sendEvent(view, &tap);
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("zoom 1.25 at 5,6"), QStringLiteral("smart 8,9")}));
}

// Plain, Ctrl and Alt arrows move by 40 and Shift by 150. The picture moves against the arrow:
// Left gives a positive x and Down a negative y.
TEST_F(CanvasInteractionViewTest, ArrowsPanAndAreConsumedEscapeGoesOn) {
    rec.attach(view->interaction(), false);
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_TRUE(key(Qt::Key_Up, Qt::ControlModifier));
    EXPECT_TRUE(key(Qt::Key_Down, Qt::AltModifier));
    // Keys the view has no use for must stay unaccepted, so that a window around it can act on
    // them, as the preview window does when Escape closes it.
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_A));
    EXPECT_EQ(rec.calls, (QStringList{QStringLiteral("pan 40 0"), QStringLiteral("pan -150 0"),
                                      QStringLiteral("pan 0 40"), QStringLiteral("pan 0 -40")}));
    view->interaction().onPan = nullptr;
    EXPECT_TRUE(key(Qt::Key_Left));  // consumed even without a pan handler
}

}  // namespace
