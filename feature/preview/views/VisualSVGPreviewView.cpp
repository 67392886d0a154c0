/*
 * Shows one preview window's content by following the model: its signals lead to refresh methods
 * that read the model again and bring the widgets into line. The canvas is a stack of pages, with
 * a waiting page wherever a picture is still missing, and loose chips placed over it by hand. The
 * inspector's model and view exist only while their column is in use, so code that touches them
 * checks for null first. Loading starts when the view is first shown, not when it is built.
 */
#include "preview/views/VisualSVGPreviewView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "inspector/TraceInspector.h"
#include "inspector/views/SavePresetSheet.h"
#include "inspector/views/TraceInspectorView.h"
#include "preview/ExportMonitor.h"
#include "preview/PreviewTransform.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/CompareCanvas.h"
#include "preview/views/CrossFadeOverlay.h"
#include "preview/views/PreviewAnimations.h"
#include "preview/views/PreviewPaneView.h"
#include "preview/views/SideBySideCanvas.h"
#include "preview/views/SinglePreviewCanvas.h"
#include "preview/views/SlateChip.h"
#include "shell/Log.h"
#include "shell/PL.h"
#include "shell/SettingsStore.h"
#include "shell/views/StatusDot.h"

namespace {

// The inspector's column asks the layout for its ideal width, within its
// minimum and maximum, whatever the inspector itself would take.
class InspectorColumn final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override {
        return {VisualSVGPreviewView::kInspectorIdealWidth, QWidget::sizeHint().height()};
    }
};

}  // namespace

VisualSVGPreviewView::VisualSVGPreviewView(VisualSVGPreviewModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setMinimumSize(800, 600);
    // Lets the view take the keyboard by click or Tab, which keyPressEvent() needs to see Escape.
    setFocusPolicy(Qt::StrongFocus);

    m_canvasArea = new QWidget(this);
    m_canvasArea->setAutoFillBackground(true);
    m_canvasArea->setBackgroundRole(QPalette::Window);
    // Only the stack is in the area's layout. The fade and the chips are plain children of the
    // area, so they can overlap the canvas, and placeChip() has to position them.
    m_stack = new QStackedWidget(m_canvasArea);
    auto* areaLayout = new QVBoxLayout(m_canvasArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(m_stack);
    // Above the canvas, below the chips made after it.
    m_swapFade = new CrossFadeOverlay(m_canvasArea);
    m_swapFade->setObjectName(QStringLiteral("swapFade"));

    m_waitingSVG = waitingView(QStringLiteral("Loading SVG\u2026"));
    m_waitingOriginal = waitingView(QStringLiteral("Loading original image\u2026"));
    m_waitingComparison = waitingView(QStringLiteral("Loading comparison\u2026"));
    m_single = new SinglePreviewCanvas(model->transform(), m_stack);
    m_sideBySide = new SideBySideCanvas(model->transform(), m_stack);
    m_compare = new CompareCanvas(model->transform(), model->divider(), m_stack);
    // addWidget() makes the stack the parent of each page, so the waiting views, created as
    // children of this view, move over here. The first page added is current until refreshCanvas()
    // picks one.
    for (QWidget* w : {m_waitingSVG, m_waitingOriginal, m_waitingComparison, static_cast<QWidget*>(m_single),
                       static_cast<QWidget*>(m_sideBySide), static_cast<QWidget*>(m_compare)})
        m_stack->addWidget(w);
    // The one-picture modes label their pane at the top-leading corner.
    m_singleChips = new PaneChipStack(m_canvasArea);
    m_singleChips->hide();
    m_exportChip = new SlateChip({}, QIcon::fromTheme(QStringLiteral("document-send")), m_canvasArea);
    m_exportChip->setObjectName(QStringLiteral("exportChip"));
    m_exportChip->hide();
    // The chip stays hidden until one of these signals brings a text.
    connect(model->exportMonitor(), &ExportMonitor::profileChanged, this,
            &VisualSVGPreviewView::refreshExportChip);
    connect(model->exportMonitor(), &ExportMonitor::fractionChanged, this,
            &VisualSVGPreviewView::refreshExportChip);

    m_unavailableChip = new QLabel(QStringLiteral("Original unavailable"), m_canvasArea);
    m_unavailableChip->setObjectName(QStringLiteral("originalUnavailableChip"));
    m_unavailableChip->setToolTip(
        QStringLiteral("The source image could not be read. It may have been moved or renamed."));
    m_unavailableChip->setAccessibleName(QStringLiteral("Original unavailable"));
    const QColor slate = PL::slate();
    // Each arg() fills the lowest-numbered place still open, so the calls must keep the order red,
    // green, blue, radius.
    m_unavailableChip->setStyleSheet(
        QStringLiteral(
            "QLabel { background: rgb(%1, %2, %3); color: white; border-radius: %4px; padding: 4px 8px; }")
            .arg(slate.red())
            .arg(slate.green())
            .arg(slate.blue())
            .arg(PL::Radius::control));
    m_unavailableChip->hide();

    m_banner = new QWidget(this);
    m_banner->setAutoFillBackground(true);
    m_banner->setBackgroundRole(QPalette::AlternateBase);
    auto* bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(14, 8, 14, 8);
    bannerLayout->setSpacing(6);
    auto* icon = new QLabel(m_banner);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_bannerText->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_bannerText->setFont(caption);
    // Room for two lines of wrapped text: a line spacing of 14 gives 30. It has to follow
    // setFont(), because the metrics are those of the label's current font.
    m_bannerText->setMaximumHeight(m_bannerText->fontMetrics().lineSpacing() * 2 + 2);
    bannerLayout->addWidget(new StatusDot(PL::statusError(palette()), m_banner), 0, Qt::AlignVCenter);
    bannerLayout->addWidget(icon);
    bannerLayout->addWidget(m_bannerText, 1);
    m_banner->hide();

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_canvasArea, 1);
    column->addWidget(m_banner);

    // Hosts the trace inspector.
    m_inspector = new InspectorColumn(this);
    m_inspector->setObjectName(QStringLiteral("inspectorColumn"));
    m_inspector->setMinimumWidth(kInspectorMinWidth);
    m_inspector->setMaximumWidth(kInspectorMaxWidth);
    m_inspector->setAutoFillBackground(true);
    auto* inspectorLayout = new QVBoxLayout(m_inspector);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(column, 1);
    layout->addWidget(m_inspector);

    connect(model, &VisualSVGPreviewModel::imagesChanged, this, &VisualSVGPreviewView::refreshCanvas);
    connect(model, &VisualSVGPreviewModel::previewModeChanged, this, &VisualSVGPreviewView::refreshCanvas);
    // A flip goes through swapSides() rather than straight to refreshCanvas(), because the old
    // picture must be captured before the panes change.
    connect(model, &VisualSVGPreviewModel::flippedChanged, this, &VisualSVGPreviewView::swapSides);
    connect(model, &VisualSVGPreviewModel::loaded, this, &VisualSVGPreviewView::refreshCanvas);
    connect(model, &VisualSVGPreviewModel::conversionErrorChanged, this,
            &VisualSVGPreviewView::refreshBanner);
    connect(model, &VisualSVGPreviewModel::textsChanged, this, &VisualSVGPreviewView::titlesChanged);
    connect(model, &VisualSVGPreviewModel::imagesChanged, this, &VisualSVGPreviewView::titlesChanged);
    connect(model, &VisualSVGPreviewModel::showInspectorChanged, this,
            &VisualSVGPreviewView::refreshInspector);
    connect(model, &VisualSVGPreviewModel::textsChanged, this, &VisualSVGPreviewView::updateInspectorInputs);
    connect(model, &VisualSVGPreviewModel::textsChanged, this, &VisualSVGPreviewView::refreshCanvas);
    // A status change passes on the status alone and leaves the inspector's presets and settings
    // as they are. While no inspector exists there is nothing to tell; a new one gets the status
    // from updateInspectorInputs().
    connect(model, &VisualSVGPreviewModel::traceStatusChanged, this, [this] {
        if (m_inspectorModel) m_inspectorModel->setStatus(m_model->traceStatus());
    });
    connect(model, &VisualSVGPreviewModel::imagesChanged, this, &VisualSVGPreviewView::updateInspectorInputs);
    // The signals report only later changes, so the model's present state is applied here once.
    // The view is not visible yet, so the inspector takes its place without a slide.
    refreshInspector();
    refreshCanvas();
    refreshBanner();
}

// The stretches above and below keep the bar and its label in the middle at any height.
QWidget* VisualSVGPreviewView::waitingView(const QString& message) {
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch();
    auto* spinner = new QProgressBar(view);
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(message, view);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    return view;
}

QWidget* VisualSVGPreviewView::currentCanvas() const {
    return m_stack->currentWidget();
}

// Picks the page from the view mode and from what the model has so far. A page gets its pictures
// before it becomes current, so it does not come up with old ones. Several signals lead here,
// often with nothing new for the canvas, so running it again must do no harm.
void VisualSVGPreviewView::refreshCanvas() {
    const auto& original = m_model->originalImage();
    const auto& svg = m_model->svgImage();
    switch (m_model->previewMode()) {
        case PreviewMode::svg:
            if (svg) {
                m_single->setImage(*svg);
                m_stack->setCurrentWidget(m_single);
            } else {
                m_stack->setCurrentWidget(m_waitingSVG);
            }
            break;
        case PreviewMode::original:
            if (original) {
                m_single->setImage(*original);
                m_stack->setCurrentWidget(m_single);
            } else {
                m_stack->setCurrentWidget(m_waitingOriginal);
            }
            break;
        case PreviewMode::sideBySide:
            // Both panes are needed: with only one of them ready the waiting page stays.
            if (const auto leading = m_model->leadingPane(), trailing = m_model->trailingPane();
                leading && trailing) {
                m_sideBySide->setImages(leading->image, trailing->image);
                m_sideBySide->leadingPane()->setLabels(*leading);
                m_sideBySide->trailingPane()->setLabels(*trailing);
                m_stack->setCurrentWidget(m_sideBySide);
            } else {
                m_stack->setCurrentWidget(m_waitingComparison);
            }
            break;
        case PreviewMode::comparison:
            if (const auto leading = m_model->leadingPane(), trailing = m_model->trailingPane();
                leading && trailing) {
                m_compare->setPanes(*leading, *trailing);
                m_stack->setCurrentWidget(m_compare);
            } else {
                m_stack->setCurrentWidget(m_waitingComparison);
            }
            break;
    }
    const bool single = m_stack->currentWidget() == m_single;
    // In the two-picture modes the panes are given their labels along with the pictures, so this
    // stack serves the one-picture page only and is hidden on every other page.
    if (single)
        m_singleChips->setContent(m_model->previewMode() == PreviewMode::svg ? m_model->svgPane()
                                                                             : m_model->originalPane());
    m_singleChips->setVisible(single);
    // Until the model says it is loaded, a missing original may simply not have arrived, so the
    // chip waits for that.
    m_unavailableChip->setVisible(m_model->previewMode() == PreviewMode::svg && m_model->isLoaded() &&
                                  !original);
    // Texts and visibility have changed by now, and the positions depend on the chips' new sizes.
    placeChip();
    // The moment its waiting view goes away, for the benches that time it.
    if (!m_contentShown && m_stack->currentWidget() != m_waitingSVG &&
        m_stack->currentWidget() != m_waitingOriginal && m_stack->currentWidget() != m_waitingComparison) {
        // Nothing sets this back, so the line is logged once per view, even if a waiting page
        // returns later.
        m_contentShown = true;
        const char* what = m_stack->currentWidget() != m_single         ? "comparison"
                           : m_model->previewMode() == PreviewMode::svg ? "SVG"
                                                                        : "original";
        qCDebug(Log::ui(), "Preview of %s shows its %s", qUtf8Printable(m_model->inputs().fileName), what);
    }
}

void VisualSVGPreviewView::swapSides() {
    // The swap fades from the picture on screen (a fade still running
    // included) to the swapped one; restoring a state at opening does not.
    const QWidget* canvas = m_stack->currentWidget();
    // Only the two pages that show both sides fade. A waiting page, a one-picture page or a hidden
    // view just takes the new state.
    if (PreviewAnimations::enabled() && m_model->isLoaded() && isVisible() &&
        (canvas == m_compare || canvas == m_sideBySide))
        m_swapFade->start(m_canvasArea->grab(m_stack->geometry()), m_stack->geometry());
    // Has to come after the grab: this call puts the swapped panes on the canvas, and the old
    // picture would be lost.
    refreshCanvas();
}

void VisualSVGPreviewView::refreshBanner() {
    const auto& error = m_model->conversionError();
    m_banner->setVisible(error.has_value());
    // Without an error the banner is already hidden, and its old text can stay until the next one
    // replaces it.
    if (!error) return;
    m_bannerText->setText(*error);
    m_banner->setAccessibleName(QStringLiteral("Tracing failed: ") + *error);
}

// Brings the column into line with the model in one of two ways: at once, or as a slide that
// finishes in a callback. Showing needs the inspector made first; hiding drops it only when the
// column is gone. If the column is shown again during a slide out, the inspector still exists and
// is used again.
void VisualSVGPreviewView::refreshInspector() {
    const bool show = m_model->showInspector();
    if (show && !m_inspectorModel) {
        // Made while the column shows, dropped when it hides.
        m_inspectorModel = new TraceInspector(SettingsStore::shared(), this);
        connect(m_inspectorModel, &TraceInspector::onCopySVG, m_model, &VisualSVGPreviewModel::copySVG);
        connect(m_inspectorModel, &TraceInspector::onOpenExternally, m_model,
                &VisualSVGPreviewModel::openInDefaultApp);
        connect(m_inspectorModel, &TraceInspector::onSettingsChanged, m_model,
                &VisualSVGPreviewModel::handleSettingsChange);
        connect(m_inspectorModel, &TraceInspector::onRetrace, m_model, &VisualSVGPreviewModel::retrace);
        connect(m_inspectorModel, &TraceInspector::onStop, m_model, &VisualSVGPreviewModel::stopTracing);
        // The model is filled before the view is built on it, so the view starts from real values.
        updateInspectorInputs();
        m_inspectorView = new TraceInspectorView(*m_inspectorModel, m_inspector);
        m_inspector->layout()->addWidget(m_inspectorView);
    }
    // This window's own toggle slides the column in or out with the spring;
    // a change from another window, or one made before showing, applies at once.
    const bool animated = m_model->isTogglingInspector() && PreviewAnimations::enabled() && isVisible();
    // A slide starts from the width on screen, not from a fixed end. If one that was closing is
    // turned round at 180, the new one runs from 180 to 300.
    const int from = m_inspector->isVisible() ? m_inspector->width() : 0;
    // Hiding a column that has no width leaves nothing to slide, so it takes the direct way too.
    if (!animated || (!show && from == 0)) {
        // Replaces a slide still running, so that its end does not follow.
        PreviewAnimations::run(m_inspector, "slide", 0, 0, 0, PL::spring(), [](double) {});
        // Dropped before settling: settleInspector() puts an existing view back into the layout,
        // and here it should find none.
        if (!show) dropInspector();
        settleInspector();
        m_inspector->setVisible(show);
        return;
    }
    const int to = show ? kInspectorIdealWidth : 0;
    // The content keeps its width while the column's edge uncovers it.
    const int contentWidth = std::max(from, to);
    // Out of the layout, which would otherwise squeeze the view to the column's width at every
    // step. It remains a child of the column, and settleInspector() puts it back.
    m_inspector->layout()->removeWidget(m_inspectorView);
    // Rounds to whole pixels and stops at 0, as a widget cannot have a negative width: 217.6 gives
    // 218 and -2.4 gives 0. setFixedWidth() overwrites both the minimum and the maximum, which is
    // why each slide must end in settleInspector().
    auto step = [this, contentWidth](double width) {
        m_inspector->setFixedWidth(std::max(0, int(std::lround(width))));
        if (m_inspectorView) m_inspectorView->setGeometry(0, 0, contentWidth, m_inspector->height());
    };
    // Sets the starting width before show(), so the column does not appear at another width first.
    step(from);
    m_inspector->show();
    PreviewAnimations::run(m_inspector, "slide", from, to, PL::panelDurationMs, PL::spring(), step,
                           [this, show] {
                               // Hidden first, because settleInspector() brings back the minimum
                               // of 240 and a column still visible would spring open again.
                               if (!show) {
                                   m_inspector->hide();
                                   dropInspector();
                               }
                               settleInspector();
                           });
}

// The view goes before the model it was built on. Both pointers are cleared because other methods
// test them to see whether an inspector exists; deleting null does nothing, so a call without an
// inspector is fine.
void VisualSVGPreviewView::dropInspector() {
    delete m_inspectorView;
    m_inspectorView = nullptr;
    delete m_inspectorModel;
    m_inspectorModel = nullptr;
}

void VisualSVGPreviewView::settleInspector() {
    // Undoes the fixed width left by a slide, so that the column can again take any width from 240
    // to 400.
    m_inspector->setMinimumWidth(kInspectorMinWidth);
    m_inspector->setMaximumWidth(kInspectorMaxWidth);
    // The view may already be in the layout, as when refreshInspector() has just added it; the
    // index check keeps it from being added twice.
    if (m_inspectorView && m_inspector->layout()->indexOf(m_inspectorView) < 0)
        m_inspector->layout()->addWidget(m_inspectorView);
}

void VisualSVGPreviewView::updateInspectorInputs() {
    if (!m_inspectorModel) return;
    const QString preset = m_model->displayedPreset();
    // An empty name means no preset, which the inspector takes as nullopt and not as an empty
    // string.
    m_inspectorModel->setActualPreset(preset.isEmpty() ? std::nullopt : std::optional<QString>(preset));
    // Before loading ends (an inspector shown as the window opens) the
    // current settings are not known yet: the result's own are.
    m_inspectorModel->setOpeningSettings(m_model->currentSettings() ? m_model->currentSettings()
                                                                    : m_model->inputs().settingsUsed);
    // The built-in presets stand in only when the inputs carry no list at all; a list that is
    // there but empty is used as it is.
    m_inspectorModel->setAvailablePresets(
        m_model->inputs().availablePresets.value_or(ConversionSettings::presetsByName()));
    m_inspectorModel->setInfo(m_model->traceInfo());
    m_inspectorModel->setStatus(m_model->traceStatus());
}

// The text alone decides: an empty one hides the chip. placeChip() follows because a new text
// changes the width the centring is based on.
void VisualSVGPreviewView::refreshExportChip() {
    const QString text = m_model->exportMonitor()->chipText();
    m_exportChip->setText(text);
    m_exportChip->setVisible(!text.isEmpty());
    placeChip();
}

// Sizes, places and raises the loose children. Each adjustSize() comes before its move(), which
// uses the new size. In an area of 900 by 700, an export chip of 200 by 30 goes to x = (900 - 200)
// / 2 = 350 and y = 700 - 30 - 16 = 654.
void VisualSVGPreviewView::placeChip() {
    // A fade still running has to cover the stack at its new size.
    if (m_swapFade->isVisible()) m_swapFade->setGeometry(m_stack->geometry());
    m_singleChips->adjustSize();
    m_singleChips->move(16, 16);
    m_singleChips->raise();
    m_exportChip->adjustSize();
    m_exportChip->move((m_canvasArea->width() - m_exportChip->width()) / 2,
                       m_canvasArea->height() - m_exportChip->height() - 16);
    m_exportChip->raise();
    m_unavailableChip->adjustSize();
    m_unavailableChip->move(m_canvasArea->width() - m_unavailableChip->width() - 16, 16);
    m_unavailableChip->raise();
}

void VisualSVGPreviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // A close handler in the inputs replaces closing the window, so the handler has to do that
        // itself if it is wanted.
        if (m_model->inputs().onClose)
            m_model->inputs().onClose();
        else
            window()->close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VisualSVGPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at every show event, not just the first, so loadPreview() must cope with being called
    // again.
    m_model->loadPreview();
}

void VisualSVGPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout holds the chips, so a resize would leave the centred and right-hand ones in their
    // old places.
    placeChip();
}
