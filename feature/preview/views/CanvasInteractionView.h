#pragma once

#include <QWidget>

#include "preview/CanvasInteraction.h"

// The transparent event-catching layer over a canvas: mouse, wheel, native
// gestures and keys become the calls of its CanvasInteraction. It paints
// nothing. Arrow keys are consumed; Escape and other keys go on to the window.
class CanvasInteractionView final : public QWidget {
    Q_OBJECT

public:
    explicit CanvasInteractionView(QWidget* parent = nullptr);

    CanvasInteraction& interaction() { return m_interaction; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF viewSize() const { return QSizeF(size()); }

    CanvasInteraction m_interaction;
};
