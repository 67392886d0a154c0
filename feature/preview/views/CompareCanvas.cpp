/*
 * Paints two images split by a divider and keeps the widgets laid over them in step. geometryNow()
 * is the hub: painting, hit tests, zooming, tiles and the fit take a fresh geometry built from the
 * panes, transform, divider and widget size, so none of them works with a stale one. Input arrives
 * through the callbacks set in the constructor, changes the transform or the divider, and returns
 * as their signals, which refresh and repaint. The images come from setPanes(); until its first
 * call, painting stops after the checkerboard.
 */
#include "preview/views/CompareCanvas.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

#include "preview/CompareDividerModel.h"
#include "preview/PreviewTransform.h"
#include "preview/VectorRasterizer.h"
#include "preview/views/CanvasInteractionView.h"
#include "preview/views/PreviewAnimations.h"
#include "preview/views/PreviewMinimap.h"
#include "preview/views/SlateChip.h"
#include "shell/PL.h"
#include "shell/views/Checkerboard.h"

namespace {

// The picker's two symbols, drawn here: a split rectangle and a diagonal.
QIcon modeIcon(ComparisonDividerMode mode, const QColor& color) {
    // Drawn at 40 by 40 and scaled down to the buttons' icon size of 18 by 18.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (mode == ComparisonDividerMode::movable) {
        p.drawRoundedRect(QRectF(6, 9, 28, 22), 4, 4);
        p.drawLine(QPointF(20, 9), QPointF(20, 31));
    } else {
        p.drawLine(QPointF(9, 31), QPointF(31, 9));
    }
    return QIcon(pixmap);
}

void setOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace

// m_picker has to exist before the two buttons that take it as parent; the member order in the
// header guarantees that, not the order written here.
CompareCanvas::CompareCanvas(PreviewTransform* transform, CompareDividerModel* divider, QWidget* parent)
    : QWidget(parent),
      m_transform(transform),
      m_divider(divider),
      m_interaction(new CanvasInteractionView(this)),
      m_leadingChips(new PaneChipStack(this)),
      m_trailingChips(new PaneChipStack(this)),
      m_picker(new QWidget(this)),
      m_movableButton(new QToolButton(m_picker)),
      m_angledButton(new QToolButton(m_picker)),
      m_minimap(new PreviewMinimap(transform, this)) {
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto redraw = [this] {
        refreshTiles();
        update();
    };
    connect(transform, &PreviewTransform::zoomChanged, this, redraw);
    connect(transform, &PreviewTransform::panChanged, this, redraw);
    for (auto signal : {&CompareDividerModel::modeChanged, &CompareDividerModel::positionChanged,
                        &CompareDividerModel::topHandleChanged, &CompareDividerModel::bottomHandleChanged})
        connect(divider, signal, this, &CompareCanvas::dividerChanged);

    // The callbacks recompute the geometry on each call instead of capturing one. Those that
    // change a model check it first, because it may be deleted before the canvas, which turns its
    // QPointer null.
    CanvasInteraction& i = m_interaction->interaction();
    i.onPan = [this](QSizeF delta) {
        if (m_transform) m_transform->panBy(delta);
    };
    i.onZoom = [this](double factor, QPointF anchor, QSizeF viewSize) {
        if (m_transform) m_transform->zoomBy(factor, anchor, viewSize, geometryNow().referenceSize);
    };
    i.onSmartZoom = [this](QPointF point, QSizeF viewSize) {
        if (m_transform) m_transform->smartZoom(point, viewSize, geometryNow().referenceSize);
    };
    i.hitTest = [this](QPointF point, QSizeF) { return geometryNow().hitTarget(point); };
    i.onCustomDragChanged = [this](int id, QPointF point, QSizeF) {
        if (m_divider) geometryNow().dragChanged(*m_divider, id, point);
    };
    i.hoverCursor = [this](QPointF point, QSizeF) { return geometryNow().cursorAt(point); };

    // The mode picker: two checkable buttons on a slate box.
    auto* pickerLayout = new QHBoxLayout(m_picker);
    pickerLayout->setContentsMargins(5, 5, 5, 5);
    pickerLayout->setSpacing(4);
    for (auto [button, mode, text] :
         {std::tuple{m_movableButton, ComparisonDividerMode::movable, QStringLiteral("Movable Divider")},
          std::tuple{m_angledButton, ComparisonDividerMode::angled, QStringLiteral("Angled Divider")}}) {
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedSize(26, 26);
        button->setIconSize(QSize(18, 18));
        button->setToolTip(text);
        button->setAccessibleName(text);
        // Tab alone gives focus, so clicking a mode does not take the keyboard away from the
        // canvas.
        button->setFocusPolicy(Qt::TabFocus);
        pickerLayout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, mode = mode] { selectMode(mode); });
    }
    m_picker->setObjectName(QStringLiteral("dividerModePicker"));
    m_picker->setAttribute(Qt::WA_StyledBackground, true);
    const QColor slate = PL::slate();
    m_picker->setStyleSheet(
        QStringLiteral("#dividerModePicker { background: rgba(%1, %2, %3, 217); border-radius: "
                       "10px; } QToolButton { border: none; border-radius: 6px; } "
                       "QToolButton:checked { background: rgba(%4, %5, %6, 56); }")
            .arg(slate.red())
            .arg(slate.green())
            .arg(slate.blue())
            .arg(palette().color(QPalette::Highlight).red())
            .arg(palette().color(QPalette::Highlight).green())
            .arg(palette().color(QPalette::Highlight).blue()));
    m_picker->adjustSize();
    refreshModeButtons();
}

CompareCanvas::~CompareCanvas() = default;

QToolButton* CompareCanvas::modeButton(ComparisonDividerMode mode) const {
    return mode == ComparisonDividerMode::movable ? m_movableButton : m_angledButton;
}

void CompareCanvas::setPanes(const PreviewPaneContent& leading, const PreviewPaneContent& trailing) {
    // Drops the links to the previous rasterizers, or an old one could go on triggering repaints
    // and repeated calls would stack up connections. On the first call both handles are empty and
    // this does nothing.
    disconnect(m_leadingTile);
    disconnect(m_trailingTile);
    m_leading = leading;
    m_trailing = trailing;
    if (leading.image.rasterizer)
        m_leadingTile = connect(leading.image.rasterizer.get(), &VectorRasterizer::tileChanged, this,
                                qOverload<>(&QWidget::update));
    if (trailing.image.rasterizer)
        m_trailingTile = connect(trailing.image.rasterizer.get(), &VectorRasterizer::tileChanged, this,
                                 qOverload<>(&QWidget::update));
    m_leadingChips->setContent(leading);
    m_trailingChips->setContent(trailing);
    m_minimap->setImage(leading.image.image);
    m_minimap->setReferenceSize(geometryNow().referenceSize);
    publishFit();
    refreshChips();
    refreshTiles();
    layoutOverlays();
    update();
}

// Missing parts get neutral values: a pane not yet set counts as an empty size, a deleted
// transform as zoom 1 without pan. Callers can therefore ask at any time, but must cope with a
// geometry of empty panes, as publishFit() does.
CompareCanvasGeometry CompareCanvas::geometryNow() const {
    auto make = [this](const CompareDividerModel& divider) {
        return CompareCanvasGeometry::make(
            QSizeF(size()), m_leading ? m_leading->image.pixelSize : QSizeF(),
            m_trailing ? m_trailing->image.pixelSize : QSizeF(), m_transform ? m_transform->zoom() : 1.0,
            m_transform ? m_transform->pan() : QSizeF(0, 0), divider, devicePixelRatioF());
    };
    if (m_divider) return make(*m_divider);
    // Painting and every hover ask for the geometry: a stand-in divider only once the model is gone.
    const CompareDividerModel fallback;
    return make(fallback);
}

void CompareCanvas::selectMode(ComparisonDividerMode mode) {
    if (!m_divider) return;
    if (m_divider->mode() != mode) {
        // Taken before setMode(), which changes the model's line. Using the shown line, not the
        // model's, lets a switch in the middle of an animation start where the divider is drawn at
        // that moment.
        const QLineF from = shownLine(geometryNow());
        m_divider->setMode(mode);
        // Set before run(), which with animations off applies 1 at once and so clears it again.
        m_lineFrom = from;
        PreviewAnimations::run(this, "line", 0, 1, PL::standardDurationMs, PL::quick(), [this](double t) {
            m_lineProgress = t;
            if (t >= 1) m_lineFrom.reset();
            update();
        });
    }
    // Snaps the handles onto their edges (angled) or clamps the position.
    m_divider->normalize();
    // A click toggles a checkable button, even the selected one; without a mode change no signal
    // would undo that, so the checks are set again here.
    refreshModeButtons();
}

void CompareCanvas::dividerChanged() {
    refreshModeButtons();
    refreshChips();
    update();
}

// Blends each end point from the stored line to the model's current one. With t = 0.25, an end
// going from x = 200 to x = 300 is shown at 225. Without a stored line, or at progress 1, the
// model's line is returned unchanged.
QLineF CompareCanvas::shownLine(const CompareCanvasGeometry& g) const {
    if (!m_lineFrom || m_lineProgress >= 1) return g.line;
    const double t = m_lineProgress;
    auto mix = [t](QPointF a, QPointF b) { return a + (b - a) * t; };
    return QLineF(mix(m_lineFrom->p1(), g.line.p1()), mix(m_lineFrom->p2(), g.line.p2()));
}

void CompareCanvas::refreshModeButtons() {
    if (!m_divider) return;
    const QColor accent = palette().color(QPalette::Highlight);
    for (const auto mode : ComparisonDividerModes::all()) {
        QToolButton* button = modeButton(mode);
        const bool selected = m_divider->mode() == mode;
        button->setChecked(selected);
        button->setIcon(modeIcon(mode, selected ? accent : QColor(Qt::white)));
    }
}

void CompareCanvas::refreshChips() {
    if (!m_divider) return;
    const auto mode = m_divider->mode();
    const double position = m_divider->position();
    m_leadingChips->setShowsInfo(CompareCanvasGeometry::showsLeadingInfo(mode, position));
    m_trailingChips->setShowsInfo(CompareCanvasGeometry::showsTrailingInfo(mode, position));
    setOpacity(m_leadingChips, CompareCanvasGeometry::leadingChipOpacity(mode, position));
    setOpacity(m_trailingChips, CompareCanvasGeometry::trailingChipOpacity(mode, position));
    // Showing or hiding the info can change a stack's width, and the trailing one is placed by its
    // width from the right edge.
    layoutOverlays();
}

void CompareCanvas::refreshTiles() {
    // A hidden canvas requests no tiles; showEvent() catches up.
    if (!isVisible() || !m_leading || !m_trailing) return;
    const auto g = geometryNow();
    const double dpr = devicePixelRatioF();
    auto refresh = [dpr](PaneRenderTask& task, const DecodedPreviewImage& image, const PaneGeometry& pane) {
        if (!image.rasterizer) {
            task.update(nullptr, std::nullopt);
            return;
        }
        task.update(image.rasterizer, pane.tileRequest(*image.rasterizer, dpr));
    };
    refresh(m_leadingTask, m_leading->image, g.leadingPane());
    refresh(m_trailingTask, m_trailing->image, g.trailingPane());
}

void CompareCanvas::publishFit() {
    // Hidden pages of the canvas stack are resized too: only the shown canvas owns the fit.
    if (!m_transform || !m_leading || !isVisible()) return;
    const double fit = geometryNow().fit;
    // An empty view or picture need not give a usable scale: the first test stops zero, negative
    // values and NaN, the second infinity.
    if (fit > 0 && std::isfinite(fit)) m_transform->setFitScale(fit);
}

void CompareCanvas::layoutOverlays() {
    // Covers the whole canvas, so the other overlays are raised above it at the end; under it, the
    // picker's buttons would get no clicks.
    m_interaction->setGeometry(rect());
    m_leadingChips->adjustSize();
    m_trailingChips->adjustSize();
    m_leadingChips->move(kChipPadding, kChipPadding);
    // For a canvas 800 wide and a stack 120 wide, x is 800 - 16 - 120 = 664. The width has to be
    // settled by adjustSize() first.
    m_trailingChips->move(width() - kChipPadding - m_trailingChips->width(), kChipPadding);
    m_picker->adjustSize();
    m_picker->move(kChipPadding, height() - kChipPadding - m_picker->height());
    m_minimap->setViewSize(QSizeF(size()));
    m_minimap->placeAt(Qt::BottomRightCorner);
    m_leadingChips->raise();
    m_trailingChips->raise();
    m_picker->raise();
    m_minimap->raise();
}

void CompareCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    Checkerboard::paint(painter, QRectF(rect()), kCheckerSquare, palette().color(QPalette::WindowText));
    if (!m_leading || !m_trailing) return;
    CompareCanvasGeometry g = geometryNow();
    // Replaced before anything uses it, so the pictures are rendered with the same moving line
    // that the divider strokes follow.
    g.line = shownLine(g);
    g.renderComparison(painter, m_leading->image, m_trailing->image);

    // The divider: a wider translucent black stroke as its shadow, then the accent line.
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor shadow(0, 0, 0, 89);
    painter.setPen(QPen(shadow, 4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    painter.drawLine(g.line);
    QPen linePen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    linePen.setMiterLimit(10);
    painter.setPen(linePen);
    painter.drawLine(g.line);
    const double r = kHandleDiameter / 2.0;
    // The shadow ring reaches 8.5 + 1.75 = 10.25 from the centre and the accent ring 8 + 0.75 =
    // 8.75, which leaves 1.5 of shadow outside. The white fill comes later and covers the shadow's
    // inner part.
    for (const QPointF centre : g.handleCentres()) {
        painter.setPen(QPen(shadow, 3.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, r + 0.5, r + 0.5);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::white);
        painter.drawEllipse(centre, r, r);
    }
}

void CompareCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_didPublishFit) publishFit();
    layoutOverlays();
    refreshTiles();
}

void CompareCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at every show, since publishFit() skips the resizes that come while the canvas is
    // hidden.
    publishFit();
    m_didPublishFit = true;
    layoutOverlays();
    refreshTiles();
}
