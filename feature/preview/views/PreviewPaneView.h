#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "preview/DecodedPreviewImage.h"
#include "preview/PaneGeometry.h"
#include "preview/PaneRenderTask.h"

class CanvasInteractionView;
class PaneChipStack;
class PreviewMinimap;
struct PreviewPaneContent;
class PreviewTransform;

// One pane: the transparency checkerboard, the picture under the shared
// transform, and the interaction layer on top, clipped to the pane. Keeps the
// SVG's deep-zoom tile in step with what is visible.
class PreviewPaneView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCheckerSquare = 10.0;

    PreviewPaneView(PreviewTransform* transform, QWidget* parent = nullptr);
    ~PreviewPaneView() override;

    void setPicture(const DecodedPreviewImage& picture);
    const std::optional<DecodedPreviewImage>& picture() const { return m_picture; }
    // The size all panes of the canvas lay out in; the picture's own by default.
    void setReferenceSize(std::optional<QSizeF> size);
    QSizeF referenceSize() const;
    // Whether this pane writes its fit into the transform (one pane per canvas).
    void setPublishesFit(bool publishes);

    PaneGeometry geometryNow() const;
    CanvasInteractionView* interactionView() const { return m_interaction; }
    PreviewMinimap* minimap() const { return m_minimap; }
    // The pane's labels at its top-leading corner; none by default.
    void setLabels(const PreviewPaneContent& pane);
    PaneChipStack* labels() const { return m_labels; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void publishFit();
    void refreshTile();

    QPointer<PreviewTransform> m_transform;
    std::optional<DecodedPreviewImage> m_picture;
    std::optional<QSizeF> m_referenceSize;
    bool m_publishesFit = true;
    CanvasInteractionView* m_interaction = nullptr;
    PreviewMinimap* m_minimap = nullptr;
    PaneChipStack* m_labels = nullptr;
    PaneRenderTask m_renderTask;
    QMetaObject::Connection m_tileConnection;
};
