/*
 * Draws a small thumbnail of the picture with a marker on it, and moves the view when pressed or
 * dragged. The transform is the shared state: its signals fade the widget in or out and repaint
 * it, and mouse input writes back through centre(). The reference and view sizes set from outside
 * go into the thumbnail's size, so a change of either places the widget anew.
 */
#include "preview/views/PreviewMinimap.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "preview/PreviewMinimapGeometry.h"
#include "preview/PreviewTransform.h"
#include "preview/views/PreviewAnimations.h"
#include "shell/PL.h"

PreviewMinimap::PreviewMinimap(PreviewTransform* transform, QWidget* parent)
    : QWidget(parent), m_transform(transform) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(transform, &PreviewTransform::zoomChanged, this, [this] {
        followZoom();
        update();
    });
    connect(transform, &PreviewTransform::panChanged, this, qOverload<>(&QWidget::update));
    // Catches a transform that is already zoomed, for which no signal comes.
    followZoom();
}

void PreviewMinimap::setImage(const QImage& image) {
    m_image = image;
    update();
}

void PreviewMinimap::setReferenceSize(QSizeF size) {
    if (size == m_referenceSize) return;
    m_referenceSize = size;
    resize(sizeHint());
    placeAt(m_corner);
    update();
}

void PreviewMinimap::setViewSize(QSizeF size) {
    m_viewSize = size;
    placeAt(m_corner);
    update();
}

// Passes zoom 1 and no pan instead of the real values, so the widget's size does not follow the
// transform. Rounding up keeps the frame whole: 120.3 becomes 121.
QSize PreviewMinimap::sizeHint() const {
    const auto g = PreviewMinimapGeometry::make(m_referenceSize, m_viewSize, 1, {}, kMaxEdge);
    return QSize(int(std::ceil(g.thumbnailSize.width())), int(std::ceil(g.thumbnailSize.height())));
}

void PreviewMinimap::placeAt(Qt::Corner corner) {
    m_corner = corner;
    if (!parentWidget()) return;
    resize(sizeHint());
    const int pad = int(PreviewMinimapGeometry::padding);
    const QSize area = parentWidget()->size();
    const int x = area.width() - width() - pad;
    const int y = corner == Qt::TopRightCorner ? pad : area.height() - height() - pad;
    move(x, y);
    raise();
}

void PreviewMinimap::followZoom() {
    const bool shown = m_transform && PreviewMinimapGeometry::isShown(m_transform->zoom());
    // Without this check each zoom step would restart the fade.
    if (shown == m_shown) return;
    m_shown = shown;
    // Takes effect at once, not at the end of the fade, so a navigator fading out no longer
    // catches clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    setAccessibleName(shown ? QStringLiteral("Navigator") : QString());
    // Starts from the present opacity, so turning back at 0.4 goes on from 0.4 without a jump.
    PreviewAnimations::run(this, "fade", m_opacity, shown ? 1.0 : 0.0, PL::standardDurationMs, PL::quick(),
                           [this](double value) { setOpacity(value); });
}

void PreviewMinimap::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void PreviewMinimap::paintEvent(QPaintEvent*) {
    if (!m_transform || m_opacity <= 0) return;
    const auto g = PreviewMinimapGeometry::make(m_referenceSize, m_viewSize, m_transform->zoom(),
                                                m_transform->pan(), kMaxEdge);
    if (g.thumbnailSize.isEmpty()) return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF frame(QPointF(0, 0), g.thumbnailSize);
    QPainterPath clip;
    clip.addRoundedRect(frame, PL::Radius::control, PL::Radius::control);
    painter.save();
    painter.setClipPath(clip);
    QColor slate = PL::slate();
    slate.setAlphaF(0.5);
    painter.fillRect(frame, slate);
    // setOpacity() replaces the painter's value and does not multiply it: at a fade of 0.5 the
    // image gets 0.425, and the plain fade value is put back for the marker.
    painter.setOpacity(m_opacity * 0.85);
    painter.drawImage(frame, m_image);
    painter.setOpacity(m_opacity);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = accent;
    fill.setAlphaF(0.12);
    painter.fillRect(g.marker, fill);
    QPen pen(accent, 1.5);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRect(g.marker);
    // Lifts the clip, which would cut into the outline drawn along its edge.
    painter.restore();
    QColor outline = Qt::white;
    outline.setAlphaF(0.4);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(clip);
}

void PreviewMinimap::centre(QPointF point) {
    if (m_transform)
        PreviewMinimapGeometry::centre(*m_transform, point, m_referenceSize, m_viewSize, kMaxEdge);
}

void PreviewMinimap::mousePressEvent(QMouseEvent* event) {
    centre(event->position());
    event->accept();
}

void PreviewMinimap::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) centre(event->position());
    // Accepted even without the left button, so the move does not pass on to the parent.
    event->accept();
}
