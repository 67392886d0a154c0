/*
 * Paints one picture over a checkerboard and passes pan, zoom and smart-zoom gestures on to a
 * transform that other panes may share. The pane keeps no zoom or pan of its own: geometryNow()
 * reads them from the transform for painting and for the tile request alike, so both use one
 * layout. A new picture, reference size or pane size runs publishFit() and then refreshTile().
 * Transform changes run only refreshTile() and a repaint.
 */
#include "preview/views/PreviewPaneView.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "preview/PanePainter.h"
#include "preview/PreviewTransform.h"
#include "preview/views/CanvasInteractionView.h"
#include "preview/views/PreviewMinimap.h"
#include "preview/views/SlateChip.h"
#include "shell/views/Checkerboard.h"

PreviewPaneView::PreviewPaneView(PreviewTransform* transform, QWidget* parent)
    : QWidget(parent),
      m_transform(transform),
      m_interaction(new CanvasInteractionView(this)),
      m_minimap(new PreviewMinimap(transform, this)) {
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto redraw = [this] {
        refreshTile();
        update();
    };
    // The transform must exist here, as it is the sender; later uses test m_transform, which turns
    // null when the transform is destroyed.
    connect(transform, &PreviewTransform::zoomChanged, this, redraw);
    connect(transform, &PreviewTransform::panChanged, this, redraw);

    CanvasInteraction& i = m_interaction->interaction();
    i.onPan = [this](QSizeF delta) {
        if (m_transform) m_transform->panBy(delta);
    };
    i.onZoom = [this](double factor, QPointF anchor, QSizeF viewSize) {
        if (m_transform) m_transform->zoomBy(factor, anchor, viewSize, referenceSize());
    };
    i.onSmartZoom = [this](QPointF point, QSizeF viewSize) {
        if (m_transform) m_transform->smartZoom(point, viewSize, referenceSize());
    };
}

PreviewPaneView::~PreviewPaneView() = default;

void PreviewPaneView::setPicture(const DecodedPreviewImage& picture) {
    // Without this, the previous picture's rasterizer, if something else keeps it alive, would go
    // on repainting the pane.
    disconnect(m_tileConnection);
    m_picture = picture;
    m_minimap->setImage(picture.image);
    m_minimap->setReferenceSize(referenceSize());
    if (picture.rasterizer)
        m_tileConnection = connect(picture.rasterizer.get(), &VectorRasterizer::tileChanged, this,
                                   qOverload<>(&QWidget::update));
    publishFit();
    refreshTile();
    update();
}

void PreviewPaneView::setLabels(const PreviewPaneContent& pane) {
    if (!m_labels) {
        m_labels = new PaneChipStack(this);
        m_labels->move(16, 16);
        // A child added to a parent that is already visible stays hidden until it is shown itself.
        m_labels->show();
    }
    m_labels->setContent(pane);
    // Keeps the chips above the interaction layer, which covers the whole pane.
    m_labels->raise();
}

void PreviewPaneView::setReferenceSize(std::optional<QSizeF> size) {
    m_referenceSize = size;
    m_minimap->setReferenceSize(referenceSize());
    publishFit();
    refreshTile();
    update();
}

// A size set from outside wins over the picture's own; with neither, the result is an invalid
// QSizeF.
QSizeF PreviewPaneView::referenceSize() const {
    if (m_referenceSize) return *m_referenceSize;
    return m_picture ? m_picture->pixelSize : QSizeF();
}

void PreviewPaneView::setPublishesFit(bool publishes) {
    m_publishesFit = publishes;
    publishFit();
}

PaneGeometry PreviewPaneView::geometryNow() const {
    const double zoom = m_transform ? m_transform->zoom() : 1.0;
    const QSizeF pan = m_transform ? m_transform->pan() : QSizeF(0, 0);
    return PaneGeometry::make(QSizeF(size()), referenceSize(), m_picture ? m_picture->pixelSize : QSizeF(),
                              zoom, pan);
}

void PreviewPaneView::publishFit() {
    if (!m_publishesFit || !m_transform || !m_picture) return;
    const double fit = PreviewTransform::fitFor(QSizeF(size()), referenceSize());
    // A fit that is zero, negative, infinite or NaN is dropped, and the transform keeps its last
    // one.
    if (fit > 0 && std::isfinite(fit)) m_transform->setFitScale(fit);
}

void PreviewPaneView::refreshTile() {
    if (!m_picture || !m_picture->rasterizer) {
        m_renderTask.update(nullptr, std::nullopt);
        return;
    }
    // A hidden pane requests no tile; showEvent() makes up for it.
    if (!isVisible()) return;
    m_renderTask.update(m_picture->rasterizer,
                        geometryNow().tileRequest(*m_picture->rasterizer, devicePixelRatioF()));
}

void PreviewPaneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    Checkerboard::paint(painter, QRectF(rect()), kCheckerSquare, palette().color(QPalette::WindowText));
    if (m_picture)
        PanePainter::paint(painter, geometryNow(), *m_picture, m_transform ? m_transform->zoom() : 1.0);
}

void PreviewPaneView::resizeEvent(QResizeEvent* event) {
    // No layout manages the overlays, so they follow the pane's size by hand.
    m_interaction->setGeometry(rect());
    m_minimap->setViewSize(QSizeF(size()));
    m_minimap->placeAt(Qt::TopRightCorner);
    QWidget::resizeEvent(event);
    publishFit();
    refreshTile();
}

void PreviewPaneView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    publishFit();
    refreshTile();
}
