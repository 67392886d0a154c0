#pragma once

#include <QWidget>

class CompareCanvas;
class CrossFadeOverlay;
class PaneChipStack;
class QLabel;
class SlateChip;
class TraceInspector;
class TraceInspectorView;
class QStackedWidget;
class SideBySideCanvas;
class SinglePreviewCanvas;
class VisualSVGPreviewModel;

// The content of one preview window: the canvas for the view mode (or its
// waiting view), the error banner under it, and the inspector column. Shows
// the model; the model owns all state.
class VisualSVGPreviewView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kInspectorMinWidth = 240;
    static constexpr int kInspectorIdealWidth = 300;
    static constexpr int kInspectorMaxWidth = 400;

    explicit VisualSVGPreviewView(VisualSVGPreviewModel* model, QWidget* parent = nullptr);

    VisualSVGPreviewModel* model() const { return m_model; }
    QWidget* inspectorColumn() const { return m_inspector; }
    TraceInspectorView* inspectorView() const { return m_inspectorView; }
    QWidget* currentCanvas() const;
    QWidget* errorBanner() const { return m_banner; }
    QLabel* originalUnavailableChip() const { return m_unavailableChip; }
    CompareCanvas* compareCanvas() const { return m_compare; }
    SlateChip* exportChip() const { return m_exportChip; }
    // The previous picture fading out after the sides are swapped.
    CrossFadeOverlay* swapFade() const { return m_swapFade; }

signals:
    void titlesChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshCanvas();
    void refreshBanner();
    void swapSides();
    void refreshInspector();
    void dropInspector();
    // The column's own width limits and layout again, after its slide.
    void settleInspector();
    void updateInspectorInputs();
    void placeChip();
    void refreshExportChip();
    QWidget* waitingView(const QString& message);

    VisualSVGPreviewModel* m_model;
    QWidget* m_canvasArea;
    QStackedWidget* m_stack;
    CrossFadeOverlay* m_swapFade;
    QWidget* m_waitingSVG;
    QWidget* m_waitingOriginal;
    QWidget* m_waitingComparison;
    SinglePreviewCanvas* m_single;
    SideBySideCanvas* m_sideBySide;
    CompareCanvas* m_compare;
    PaneChipStack* m_singleChips;
    SlateChip* m_exportChip;
    QWidget* m_banner;
    QLabel* m_bannerText;
    QLabel* m_unavailableChip;
    QWidget* m_inspector;
    TraceInspector* m_inspectorModel = nullptr;
    TraceInspectorView* m_inspectorView = nullptr;
    bool m_contentShown = false;
};
