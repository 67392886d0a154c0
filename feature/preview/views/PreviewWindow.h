#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "preview/PreviewState.h"
#include "preview/PreviewWindowSizer.h"

class AsyncImageProcessingQueue;
class ExportActionSlot;
class ExportPanel;
class PreviewToolbar;
class PreviewWindowRoot;
class QLabel;
class TraceEngine;
class QStackedWidget;
class VisualSVGPreviewModel;
class VisualSVGPreviewView;

// One preview window: the missing notice, the loading view or the preview
// view of its task, as the root decides. A result of a new identity gets a
// new preview view; the same identity keeps the view and hands it new inputs.
class PreviewWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1000, 760};
    static constexpr QSize kMinimumContentSize{800, 600};

    explicit PreviewWindow(const std::optional<QUuid>& taskID, QWidget* parent = nullptr);
    // The engine every preview the window makes traces with (tests script
    // one; the shared vectorizer's current engine when unset).
    using EngineProvider = std::function<std::shared_ptr<TraceEngine>()>;
    // With another queue and engine (tests).
    PreviewWindow(const std::optional<QUuid>& taskID, AsyncImageProcessingQueue& queue,
                  EngineProvider engines = {}, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    PreviewWindowRoot* root() const { return m_root; }
    VisualSVGPreviewView* previewView() const;
    QWidget* missingView() const { return m_missing; }
    QWidget* currentView() const;
    PreviewToolbar* toolbar() const { return m_toolbar; }
    ExportActionSlot* exportSlot() const { return m_exportSlot; }

    // A view state every preview view made afterwards starts from (the
    // developer option --preview-state); none by default.
    static void setInitialStateForNewViews(std::optional<PreviewState> state);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void showState();
    void rebuildPreview();
    void refreshTitles();
    void scheduleSizing();
    void applySizing();

    PreviewWindowRoot* m_root = nullptr;
    EngineProvider m_engines;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_missing = nullptr;
    QWidget* m_loading = nullptr;
    QPointer<VisualSVGPreviewView> m_view;
    QPointer<VisualSVGPreviewModel> m_model;
    QLabel* m_subtitle = nullptr;
    PreviewToolbar* m_toolbar = nullptr;
    ExportActionSlot* m_exportSlot = nullptr;
    PreviewWindowSizer m_sizer;
    std::unique_ptr<ExportPanel> m_exportPanel;
};
