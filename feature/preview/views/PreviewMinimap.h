#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class PreviewTransform;

// The navigator over a zoomed-in pane: the picture's thumbnail with the
// visible part marked. Shown beyond fit (fading in and out); a press or a
// drag centres the pane on the picture point under the pointer. Hidden, it
// lets clicks through and has no accessible name.
class PreviewMinimap final : public QWidget {
    Q_OBJECT

public:
    PreviewMinimap(PreviewTransform* transform, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setReferenceSize(QSizeF size);
    // The pane's size in points.
    void setViewSize(QSizeF size);

    // Puts itself at the given corner of its parent, 12 points in.
    void placeAt(Qt::Corner corner);

    bool isShown() const { return m_shown; }
    double opacity() const { return m_opacity; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void followZoom();
    void centre(QPointF point);
    void setOpacity(double opacity);

    QPointer<PreviewTransform> m_transform;
    QImage m_image;
    QSizeF m_referenceSize;
    QSizeF m_viewSize;
    static constexpr double kMaxEdge = 150;
    bool m_shown = false;
    double m_opacity = 0;
    Qt::Corner m_corner = Qt::BottomRightCorner;
};
