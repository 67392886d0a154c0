#pragma once

#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>

// Turns the pointer, wheel, gesture and key events over a canvas into eight
// calls the canvas supplies: pan, zoom about a point, smart zoom, a small
// custom-drag protocol with which a canvas claims a press for one of its own
// draggable things instead of panning, and a hover-cursor query. It knows
// nothing of pictures or zoom levels. Points are view points, origin top
// left, y down; every viewSize is the view's size at the event.
//
// Threading: GUI thread only.
class CanvasInteraction final {
public:
    enum class Cursor { arrow, closedHand, openHand, splitHorizontal, splitVertical, cross, pointingHand };
    enum class Key { left, right, up, down, escape, other };

    std::function<void(QSizeF delta)> onPan;
    std::function<void(double factor, QPointF anchor, QSizeF viewSize)> onZoom;
    std::function<void(QPointF point, QSizeF viewSize)> onSmartZoom;
    std::function<std::optional<int>(QPointF point, QSizeF viewSize)> hitTest;
    std::function<void(int id, QPointF point, QSizeF viewSize)> onCustomDragBegin;
    std::function<void(int id, QPointF point, QSizeF viewSize)> onCustomDragChanged;
    std::function<void()> onCustomDragEnd;
    std::function<std::optional<Cursor>(QPointF point, QSizeF viewSize)> hoverCursor;

    // How the view shows a cursor.
    std::function<void(Cursor)> setCursor;

    static constexpr double kArrowStep = 40.0;
    static constexpr double kShiftArrowStep = 150.0;
    static constexpr double kWheelZoomPerPoint = 0.01;

    void press(QPointF point, QSizeF viewSize, int clickCount);
    void drag(QPointF point, QSizeF viewSize);
    void release(QPointF point, QSizeF viewSize);
    // Pointer moved with no button down (only while the window is active).
    void hover(QPointF point, QSizeF viewSize);
    void exit();
    void magnify(double magnification, QPointF point, QSizeF viewSize);
    void smartMagnify(QPointF point, QSizeF viewSize);
    // Deltas as precise points; `zoomModifier` is Alt or Ctrl held.
    void scroll(double dx, double dy, bool zoomModifier, QPointF point, QSizeF viewSize);
    // Whether the key was consumed; Escape and other keys are passed on.
    bool key(Key key, bool shift);

    // A wheel event's deltas in points: its pixel delta when it has one,
    // else each notch (120 eighths of a degree) as 10 points. X11 reports an
    // Alt+wheel on the other axis; `swapsAltAxes` turns it back.
    static QPointF wheelDelta(QPointF pixelDelta, QPointF angleDelta, bool altHeld, bool swapsAltAxes);

private:
    void updateCursor(QPointF point, QSizeF viewSize);
    void show(Cursor cursor) {
        if (setCursor) setCursor(cursor);
    }

    std::optional<QPointF> m_lastDragPoint;
    std::optional<int> m_activeCustomID;
};
