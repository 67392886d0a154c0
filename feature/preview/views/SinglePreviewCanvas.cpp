/*
 * Wraps one pane in a layout without margins, so that it fills the widget, and hands each new
 * picture straight to it.
 */
#include "preview/views/SinglePreviewCanvas.h"

#include <QVBoxLayout>

#include "preview/views/PreviewPaneView.h"

SinglePreviewCanvas::SinglePreviewCanvas(PreviewTransform* transform, QWidget* parent)
    : QWidget(parent), m_pane(new PreviewPaneView(transform, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane);
}

void SinglePreviewCanvas::setImage(const DecodedPreviewImage& image) {
    m_pane->setPicture(image);
}
