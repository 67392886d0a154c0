/*
 * Builds all actions once in the constructor and from then on only updates them in refresh(). A
 * click calls the model or its transform; their change signals, connected in setModel(), lead back
 * to refresh(), which redraws the toolbar from the model. The rules for texts, enabled states and
 * visibility come from PreviewToolbarModel, which gets a plain Input filled from the model.
 * Without a model the click handlers leave everything alone and refresh() shows the Input's
 * defaults.
 */
#include "preview/views/PreviewToolbar.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include "preview/ExportMonitor.h"
#include "preview/PreviewToolbarModel.h"
#include "preview/PreviewTransform.h"
#include "preview/VisualSVGPreviewModel.h"
#include "shell/PL.h"

namespace {

using M = PreviewToolbarModel;

// The style's standard icon stands in when the icon theme has none of this name.
QIcon themed(const char* name, QStyle::StandardPixmap fallback, const QStyle* style) {
    return QIcon::fromTheme(QString::fromLatin1(name), style->standardIcon(fallback));
}

// A symbol drawn here on 36 × 36 points with `pen`.
template <typename Draw>
QIcon drawnIcon(const QPen& pen, Draw draw) {
    // Twice the 18-point icon size set in the constructor, so a screen with a pixel ratio of 2
    // still gets one drawn pixel for each of its own.
    QPixmap pixmap(36, 36);
    // A new pixmap holds undefined pixels, and it has to be filled before a painter is open on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen);
    draw(p);
    return QIcon(pixmap);
}

// Round caps and joins let the separate strokes of a symbol meet without notches, such as a shaft
// at its arrow head.
QPen roundPen(const QColor& color, double width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The inspector symbol: a window with its trailing column.
QIcon sidebarIcon(const QColor& color) {
    return drawnIcon(QPen(color, 2.4), [](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 7, 28, 22), 4, 4);
        // The window spans x from 4 to 32, so a line at 22 leaves a column 10 wide on the right.
        p.drawLine(QPointF(22, 7), QPointF(22, 29));
    });
}

QIcon swapIcon(const QColor& color) {
    return drawnIcon(roundPen(color, 2.4), [](QPainter& p) {
        // The upper arrow has its tip at the right, (30, 12), the lower one at the left, (6, 24).
        p.drawLine(QPointF(6, 12), QPointF(30, 12));
        p.drawPolyline(QPolygonF{{24, 6}, {30, 12}, {24, 18}});
        p.drawLine(QPointF(6, 24), QPointF(30, 24));
        p.drawPolyline(QPolygonF{{12, 18}, {6, 24}, {12, 30}});
    });
}

// A magnifier with a minus or a plus: what the zoom buttons do, also
// without an icon theme.
QIcon magnifierIcon(const QColor& color, bool plus) {
    return drawnIcon(roundPen(color, 2.6), [plus](QPainter& p) {
        p.drawEllipse(QPointF(15, 15), 9.5, 9.5);
        // The handle starts just outside the lens: (22, 22) lies about 9.9 from the centre (15,
        // 15), and the radius is 9.5.
        p.drawLine(QPointF(22, 22), QPointF(31, 31));
        p.drawLine(QPointF(10.5, 15), QPointF(19.5, 15));
        // The upright stroke has the same length as the level one, 9 points, and the same centre
        // as the lens.
        if (plus) p.drawLine(QPointF(15, 10.5), QPointF(15, 19.5));
    });
}

// A tray with an arrow leaving it: unlike Save's symbol.
QIcon exportIcon(const QColor& color) {
    return drawnIcon(roundPen(color, 2.4), [](QPainter& p) {
        // The tray is open at the top; the arrow's shaft starts inside it at y 22 and leaves it
        // upwards to y 5.
        p.drawPolyline(QPolygonF{{9, 17}, {9, 30}, {27, 30}, {27, 17}});
        p.drawLine(QPointF(18, 5), QPointF(18, 22));
        p.drawPolyline(QPolygonF{{12, 11}, {18, 5}, {24, 11}});
    });
}

// One of these on each side of the picker shares the free width equally. This centres the picker
// between the two button groups, which is the middle of the toolbar only if the groups are equally
// wide.
QWidget* spacer(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

}  // namespace

PreviewToolbar::PreviewToolbar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("previewToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));

    // Zoom controls.
    const QColor symbol = palette().color(QPalette::ButtonText);
    m_zoomOut = addAction(QIcon::fromTheme(QStringLiteral("zoom-out"), magnifierIcon(symbol, false)),
                          QStringLiteral("Zoom out"));
    m_zoomOut->setToolTip(QStringLiteral("Zoom out"));
    m_zoomLabel = new QLabel(this);
    // Keeps the buttons beside the label from shifting as the percentage gains or loses a digit.
    m_zoomLabel->setMinimumWidth(46);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setForegroundRole(QPalette::PlaceholderText);
    addWidget(m_zoomLabel);
    m_zoomIn = addAction(QIcon::fromTheme(QStringLiteral("zoom-in"), magnifierIcon(symbol, true)),
                         QStringLiteral("Zoom in"));
    m_zoomIn->setToolTip(QStringLiteral("Zoom in"));
    m_fit = addAction(QStringLiteral("Fit"));
    m_fit->setToolTip(QStringLiteral("Fit the image to the window"));
    m_actualSize = addAction(QStringLiteral("100%"));
    m_actualSize->setToolTip(QStringLiteral("Show the image at actual size"));
    // The toolbar shows icons only, and these two actions have none, so their buttons are switched
    // to text. The buttons exist only once addAction() has made them.
    for (QAction* a : {m_fit, m_actualSize})
        if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_zoomOut, &QAction::triggered, this, [this] {
        // m_model is a QPointer, so this test covers both a toolbar without a model and a model
        // that has been destroyed.
        if (m_model) m_model->transform()->zoomBy(M::zoomOutFactor);
    });
    connect(m_zoomIn, &QAction::triggered, this, [this] {
        if (m_model) m_model->transform()->zoomBy(M::zoomInFactor);
    });
    connect(m_fit, &QAction::triggered, this, [this] {
        if (m_model) m_model->transform()->resetToFit();
    });
    connect(m_actualSize, &QAction::triggered, this, [this] {
        if (m_model) m_model->transform()->showActualSize();
    });

    // The view-mode picker, centred.
    addWidget(spacer(this));
    m_picker = new QWidget(this);
    m_picker->setToolTip(QStringLiteral("Choose how to view the tracing"));
    m_picker->setAccessibleName(QStringLiteral("View mode"));
    auto* pickerLayout = new QHBoxLayout(m_picker);
    // Without margins and spacing the mode buttons touch and read as one segmented control.
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_modes = new QActionGroup(this);
    m_modes->setExclusive(true);
    // The actions join the group in the order of PreviewModes::all(). refresh() pairs them with
    // the modes by index, so both loops must keep to that order.
    for (const PreviewMode mode : PreviewModes::all()) {
        auto* action = new QAction(M::modeTitle(mode), m_modes);
        action->setCheckable(true);
        action->setData(PreviewModes::rawValue(mode));
        auto* button = new QToolButton(m_picker);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(false);
        m_modeButtons << button;
        pickerLayout->addWidget(button);
        // Uses triggered rather than toggled: the setChecked() calls in refresh() emit only
        // toggled, so showing the model's mode does not set it again.
        connect(action, &QAction::triggered, this, [this, mode] {
            if (m_model) m_model->setPreviewMode(mode);
        });
    }
    addWidget(m_picker);
    addWidget(spacer(this));

    // Primary actions.
    m_swap = new QAction(swapIcon(palette().color(QPalette::ButtonText)), QStringLiteral("Swap sides"), this);
    m_swap->setToolTip(QStringLiteral("Swap the original and SVG sides"));
    addAction(m_swap);
    connect(m_swap, &QAction::triggered, this, [this] {
        // The icon is not touched here; the model's flippedChanged brings the toolbar up to date.
        if (m_model) m_model->setFlipped(!m_model->isFlipped());
    });
    m_export = addAction(QIcon::fromTheme(QStringLiteral("document-export"), exportIcon(symbol)),
                         QStringLiteral("Export"));
    connect(m_export, &QAction::triggered, this, [this] {
        // Leaves the profile open, whereas the export slot in PreviewWindow can pass one.
        if (m_model) m_model->exportCurrent(std::nullopt);
    });
    m_save = addAction(themed("document-save", QStyle::SP_DialogSaveButton, style()), QStringLiteral("Save"));
    m_save->setShortcut(M::saveShortcut());
    // The shortcut works wherever the focus is in this window, but not from another preview
    // window.
    m_save->setShortcutContext(Qt::WindowShortcut);
    connect(m_save, &QAction::triggered, this, [this] {
        if (m_model) m_model->saveRetraced();
    });
    for (QAction* a : {m_export, m_save})
        if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // refresh() styles the button itself, not the action; it tests for null in case the cast
    // fails.
    m_saveButton = qobject_cast<QToolButton*>(widgetForAction(m_save));
    m_inspector = addAction(sidebarIcon(palette().color(QPalette::ButtonText)), QStringLiteral("Inspector"));
    m_inspector->setCheckable(true);
    m_inspector->setShortcut(M::inspectorShortcut());
    m_inspector->setShortcutContext(Qt::WindowShortcut);
    m_inspector->setToolTip(M::inspectorHelp());
    // A click flips the check mark of a checkable action before this runs. refresh() sets it back
    // to what the model says, which matters without a model, when no signal would correct it.
    connect(m_inspector, &QAction::triggered, this, [this] {
        if (m_model) m_model->toggleInspector();
        refresh();
    });
    // Has to come last, since refresh() uses the label, the picker and nearly all the actions made
    // above.
    refresh();
}

// Counts in the order of PreviewModes::all(); an index below 0 or past the last mode gives null.
QAction* PreviewToolbar::modeAction(int index) const {
    const auto actions = m_modes->actions();
    return index >= 0 && index < actions.size() ? actions[index] : nullptr;
}

// Accepts null, which leaves the toolbar with its defaults. The old connections go first, or a
// former model that is still alive would keep triggering refresh(), and setting the same model
// twice would double each refresh.
void PreviewToolbar::setModel(VisualSVGPreviewModel* model) {
    for (const auto& c : std::as_const(m_connections)) disconnect(c);
    m_connections.clear();
    m_model = model;
    if (model) {
        auto r = [this] { refresh(); };
        m_connections << connect(model->transform(), &PreviewTransform::zoomChanged, this, r)
                      << connect(model->transform(), &PreviewTransform::fitScaleChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::previewModeChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::flippedChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::imagesChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::hasChangesChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::savingChanged, this, r)
                      << connect(model, &VisualSVGPreviewModel::showInspectorChanged, this, r)
                      << connect(model->exportMonitor(), &ExportMonitor::profileChanged, this, r);
    }
    refresh();
}

void PreviewToolbar::refresh() {
    // Stays at its default values when there is no model, so the code below needs no second path.
    M::Input in;
    if (m_model) {
        in.zoomPercent = m_model->transform()->zoomPercent();
        in.mode = m_model->previewMode();
        in.hasOriginal = m_model->originalImage().has_value();
        in.isFlipped = m_model->isFlipped();
        in.hasChanges = m_model->hasChanges();
        in.isSaving = m_model->isSaving();
        in.isExporting = m_model->exportMonitor()->isRunning();
        in.showInspector = m_model->showInspector();
    }
    m_zoomLabel->setText(M::zoomText(in.zoomPercent));
    m_zoomLabel->setAccessibleName(M::zoomAccessibleName(in.zoomPercent));

    m_picker->setEnabled(M::pickerEnabled(in));
    const auto modes = m_modes->actions();
    for (qsizetype i = 0; i < modes.size(); ++i) {
        const PreviewMode mode = PreviewModes::all()[i];
        modes[i]->setEnabled(M::segmentEnabled(in, mode));
        modes[i]->setChecked(mode == in.mode);
    }

    const QColor accent = palette().color(QPalette::Highlight);
    const QColor plain = palette().color(QPalette::ButtonText);
    m_swap->setVisible(M::showsSwap(in));
    // The highlight colour marks swapped sides. The icon is drawn anew on each refresh and so also
    // picks up a changed palette.
    m_swap->setIcon(swapIcon(in.isFlipped ? accent : plain));

    m_export->setEnabled(M::exportEnabled(in));
    m_export->setToolTip(M::exportHelp(in));
    m_save->setEnabled(M::saveEnabled(in));
    m_save->setToolTip(M::saveHelp(in));
    if (m_saveButton) {
        const bool prominent = M::saveProminent(in);
        m_saveButton->setProperty("prominent", prominent);
        // The colours go in as #rrggbb, so a highlight of RGB (0, 120, 215) becomes "background:
        // #0078d7". A button that is not prominent gets no rules and keeps the native look.
        const QString sheet =
            prominent
                ? QStringLiteral(
                      "QToolButton { background: %1; color: %2; border-radius: 5px; padding: 2px 8px; }")
                      .arg(accent.name(), palette().color(QPalette::HighlightedText).name())
                : QString();
        // Every zoom step refreshes the toolbar; a style sheet set again re-polishes the button.
        if (m_saveButton->styleSheet() != sheet) m_saveButton->setStyleSheet(sheet);
    }
    m_inspector->setChecked(in.showInspector);
    m_inspector->setIcon(sidebarIcon(in.showInspector ? accent : plain));
}
