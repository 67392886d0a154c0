#pragma once

#include <QWidget>

#include "preview/DecodedPreviewImage.h"

class PreviewPaneView;
class PreviewTransform;

// One picture filling the canvas (the original-only and SVG-only modes).
class SinglePreviewCanvas final : public QWidget {
    Q_OBJECT

public:
    SinglePreviewCanvas(PreviewTransform* transform, QWidget* parent = nullptr);
    void setImage(const DecodedPreviewImage& image);
    PreviewPaneView* pane() const { return m_pane; }

private:
    PreviewPaneView* m_pane;
};
