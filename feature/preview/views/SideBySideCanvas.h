#pragma once

#include <QWidget>

#include "preview/DecodedPreviewImage.h"

class PreviewPaneView;
class PreviewTransform;

// The two pictures next to each other under one transform, in frames of the
// same size (the larger of both pictures per side); only the leading pane
// publishes the fit.
class SideBySideCanvas final : public QWidget {
    Q_OBJECT

public:
    SideBySideCanvas(PreviewTransform* transform, QWidget* parent = nullptr);
    void setImages(const DecodedPreviewImage& leading, const DecodedPreviewImage& trailing);
    PreviewPaneView* leadingPane() const { return m_leading; }
    PreviewPaneView* trailingPane() const { return m_trailing; }

private:
    PreviewPaneView* m_leading;
    PreviewPaneView* m_trailing;
};
