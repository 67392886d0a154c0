/*
 * Puts two panes under one shared transform, split evenly either side of a thin vertical line, and
 * feeds them their pictures in pairs.
 */
#include "preview/views/SideBySideCanvas.h"

#include <QFrame>
#include <QHBoxLayout>

#include "preview/views/PreviewPaneView.h"

SideBySideCanvas::SideBySideCanvas(PreviewTransform* transform, QWidget* parent)
    : QWidget(parent),
      m_leading(new PreviewPaneView(transform, this)),
      m_trailing(new PreviewPaneView(transform, this)) {
    m_trailing->setPublishesFit(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(m_leading, 1);
    layout->addWidget(divider);
    layout->addWidget(m_trailing, 1);
}

void SideBySideCanvas::setImages(const DecodedPreviewImage& leading, const DecodedPreviewImage& trailing) {
    // Worked out once from both sizes and given to both panes before their pictures, so pictures
    // of different sizes still sit in matching frames.
    const QSizeF reference = PaneGeometry::sharedReference(leading.pixelSize, trailing.pixelSize);
    m_leading->setReferenceSize(reference);
    m_trailing->setReferenceSize(reference);
    m_leading->setPicture(leading);
    m_trailing->setPicture(trailing);
}
