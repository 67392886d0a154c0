#pragma once

#include <QLineF>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "preview/CompareCanvasGeometry.h"
#include "preview/PaneRenderTask.h"
#include "preview/PreviewPaneContent.h"

class CanvasInteractionView;
class CompareDividerModel;
class PaneChipStack;
class PreviewMinimap;
class PreviewTransform;
class QToolButton;

// The comparison: both pictures on top of each other in one rectangle, the
// leading one left of a downward divider and the trailing one right of it.
// Draws the divider and its handles, labels both sides, offers the movable
// and angled modes, shows the navigator, and turns drags into divider or
// transform changes. Each vector pane keeps its deep-zoom tile current.
class CompareCanvas final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCheckerSquare = 10;
    static constexpr int kChipPadding = 16;
    static constexpr int kHandleDiameter = 16;

    CompareCanvas(PreviewTransform* transform, CompareDividerModel* divider, QWidget* parent = nullptr);
    ~CompareCanvas() override;

    void setPanes(const PreviewPaneContent& leading, const PreviewPaneContent& trailing);

    CompareCanvasGeometry geometryNow() const;
    CanvasInteractionView* interactionView() const { return m_interaction; }
    QToolButton* modeButton(ComparisonDividerMode mode) const;
    PreviewMinimap* minimap() const { return m_minimap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void selectMode(ComparisonDividerMode mode);
    void dividerChanged();
    void refreshTiles();
    void refreshChips();
    void refreshModeButtons();
    void publishFit();
    void layoutOverlays();
    QLineF shownLine(const CompareCanvasGeometry& geometry) const;

    QPointer<PreviewTransform> m_transform;
    QPointer<CompareDividerModel> m_divider;
    std::optional<PreviewPaneContent> m_leading;
    std::optional<PreviewPaneContent> m_trailing;
    CanvasInteractionView* m_interaction;
    PaneChipStack* m_leadingChips;
    PaneChipStack* m_trailingChips;
    QWidget* m_picker;
    QToolButton* m_movableButton;
    QToolButton* m_angledButton;
    PreviewMinimap* m_minimap;
    PaneRenderTask m_leadingTask;
    PaneRenderTask m_trailingTask;
    QMetaObject::Connection m_leadingTile;
    QMetaObject::Connection m_trailingTile;
    // The mode change's line animation: from this line towards the model's.
    std::optional<QLineF> m_lineFrom;
    double m_lineProgress = 1;
    bool m_didPublishFit = false;
};
