/*
 * Builds the inspector column once and then keeps it in step with the model: a tab picker, a
 * status header, a page of option sections and an Info page. The option rows come from the
 * `inspectorControls()` table, and their widgets stay in `m_controls`, found by control id. A
 * widget's signal becomes a model call; the model's `changed` then runs `refresh`, which writes
 * the shown values back, with signals blocked where a write would otherwise echo into the model.
 */
#include "inspector/views/TraceInspectorView.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "inspector/TraceInspector.h"
#include "inspector/views/InspectorIcons.h"
#include "inspector/views/PlainToolTip.h"
#include "inspector/views/SavePresetSheet.h"
#include "inspector/views/SegmentedPicker.h"
#include "inspector/views/SliderRow.h"
#include "inspector/views/TracingIndicator.h"
#include "shell/PL.h"
#include "shell/views/ColumnScrollArea.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int iconSide = 14;

// The colour is read at the moment of the call; an icon or palette made from it does not follow
// later palette changes.
QColor secondaryColor(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

// A label guesses its text format by default; fixing it to plain text shows names and values that
// look like markup as they are.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* footerLabel(QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    label->setFont(font);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

// A row with the label at the leading edge and the control at the trailing one.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(label, row));
    layout->addStretch(1);
    // The gap and the control have stretch 1 and 2, so the control gets about twice the width of
    // the gap.
    layout->addWidget(control, 2);
    control->setParent(row);
    return row;
}

// A section's bold title above its card.
QLabel* sectionTitleLabel(const QString& text, QWidget* parent) {
    QLabel* title = plainLabel(text, parent);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(4, 0, 4, 0);
    return title;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    // The name ties the style to this one frame. A bare QFrame rule would also give a border to
    // the labels inside, since QLabel derives from QFrame.
    frame->setObjectName(u"inspectorCard"_s);
    frame->setStyleSheet(
        u"QFrame#inspectorCard { background: palette(base); border: 1px solid palette(midlight); "
        u"border-radius: 8px; }"_s);
    return frame;
}

}  // namespace

TraceInspectorView::TraceInspectorView(TraceInspector& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Segment order and page order are the same, 0 for trace and 1 for info; the handler below and
    // `refresh` both count on it.
    m_tabPicker = new SegmentedPicker(
        {TraceInspector::title(TraceInspector::Tab::trace), TraceInspector::title(TraceInspector::Tab::info)},
        this);
    m_tabPicker->setAccessibleName(u"Inspector tab"_s);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(12, 8, 12, 0);
    tabRow->addWidget(m_tabPicker);
    layout->addLayout(tabRow);
    connect(m_tabPicker, &SegmentedPicker::picked, this, [this](int index) {
        m_model.setSelectedTab(
            TraceInspector::rawValue(index == 1 ? TraceInspector::Tab::info : TraceInspector::Tab::trace));
    });

    layout->addWidget(buildHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(buildTracePage());
    auto* infoScroll = new ColumnScrollArea(m_pages);
    infoScroll->setFrameShape(QFrame::NoFrame);
    infoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_infoPage = new QWidget(infoScroll);
    // Gives the page its layout before the scroll area takes it, and creates the buttons and the
    // shortcut that `refreshInfo` uses.
    buildInfoPage();
    infoScroll->setWidget(m_infoPage);
    m_pages->addWidget(infoScroll);
    layout->addWidget(m_pages, 1);

    connect(&m_model, &TraceInspector::changed, this, &TraceInspectorView::refresh);
    // Has to come last: it touches widgets from every build step above, among them the footers,
    // the warning icon and the copy shortcut.
    refresh();
}

TraceInspectorView::~TraceInspectorView() = default;

void TraceInspectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events also come when the column is shown again, so this leans on `seed` doing nothing
    // after the first call.
    m_model.seed();
    // Seeding changes rows while the pages are being shown: fit them before
    // the first frame rather than after the queued layout pass.
    for (int page = 0; page < m_pages->count(); ++page) {
        // Both pages are fitted, not just the one in front.
        if (auto* scroll = qobject_cast<ColumnScrollArea*>(m_pages->widget(page))) scroll->fitContent();
    }
}

// MARK: building

QWidget* TraceInspectorView::buildHeader() {
    auto* header = new QWidget(this);
    m_header = header;
    header->setMinimumHeight(20 + 12);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);

    // The icon, the running indicator, the spinner and the text share the row; `refreshHeader`
    // shows the ones that suit the current state.
    m_headerIcon = new QLabel(header);
    m_headerIcon->setFixedSize(iconSide, iconSide);
    m_indicator = new TracingIndicator(header);
    m_spinner = new BusySpinner(header);
    m_headerText = plainLabel({}, header);
    m_stop = new QToolButton(header);
    m_stop->setAutoRaise(true);
    m_stop->setIcon(InspectorIcons::stopCircle(secondaryColor(this)));
    m_stop->setIconSize(QSize(16, 16));
    // One sequence serves both the tooltip and the shortcut, so the hint cannot differ from the
    // key that works.
    const QKeySequence stopKeys(Qt::CTRL | Qt::Key_Period);
    m_stop->setToolTip(u"Stop tracing ("_s + stopKeys.toString(QKeySequence::NativeText) + u')');
    m_stop->setAccessibleName(u"Stop tracing"_s);
    connect(m_stop, &QToolButton::clicked, &m_model, &TraceInspector::stop);
    // Only while tracing; the preview's other Ctrl+ keys stay untouched.
    m_stopShortcut = new QShortcut(stopKeys, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(m_stopShortcut, &QShortcut::activated, &m_model, &TraceInspector::stop);

    row->addWidget(m_headerIcon);
    row->addWidget(m_indicator);
    row->addWidget(m_spinner);
    row->addWidget(m_headerText);
    row->addStretch(1);
    row->addWidget(m_stop);
    return header;
}

QWidget* TraceInspectorView::buildTracePage() {
    auto* scroll = new ColumnScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 10, 12, 14);
    layout->setSpacing(14);
    for (const InspectorSection section : TraceInspector::traceSections())
        layout->addWidget(buildSection(section));
    // Takes up the spare height, so the sections stay packed at the top.
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Puts a section's title, card and footer in one box, and files title and footer by section for
// `refresh` and `sectionTitles`. The control table is read in order, so a disclosure has to stand
// before the controls that name it as their group.
QWidget* TraceInspectorView::buildSection(InspectorSection section) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    QLabel* title = sectionTitleLabel(TraceInspector::sectionTitle(section), box);
    m_titles.insert(section, title);
    layout->addWidget(title);

    QFrame* frame = card(box);
    auto* rows = new QVBoxLayout(frame);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(8);
    if (section == InspectorSection::preset) rows->addWidget(buildPresetContent());

    // The layout that takes the next row. Take a disclosure D, then A and B grouped under D, then
    // an ungrouped C: D goes into the card, A and B into D's group, and C switches back to the
    // card.
    QVBoxLayout* target = rows;
    for (const InspectorControl& control : inspectorControls()) {
        if (control.section != section) continue;
        QWidget* parent = frame;
        if (!control.group.isEmpty()) {
            // Finds the group's owner among the controls built so far. With no such owner the
            // row's parent is the card and `target` stays where the previous control left it.
            if (const ControlWidgets* owner = widgets(control.group); owner && owner->group) {
                parent = owner->group;
                target = static_cast<QVBoxLayout*>(owner->group->layout());
            }
        } else {
            target = rows;
        }
        ControlWidgets built = buildControl(control, parent);
        target->addWidget(built.row);
        // The group sits right below its disclosure button, so its rows open underneath.
        if (built.group) target->addWidget(built.group);
        // Added only now, after `owner` was last used: growing the list may move its entries and
        // leave that pointer dangling.
        m_controls << built;
    }
    // A section without rows keeps its title and footer but shows no empty card.
    if (rows->isEmpty()) frame->hide();
    layout->addWidget(frame);

    QLabel* footer = footerLabel(box);
    // The footer is still empty here; `refresh` sets its text and hides it while there is none.
    m_footers.insert(section, footer);
    if (section == InspectorSection::svgOptimization) {
        // The aggressive preset's warning carries the warning symbol.
        auto* note = new QHBoxLayout;
        note->setContentsMargins(0, 0, 0, 0);
        note->setSpacing(4);
        // `refresh` uses this icon without a null check, so the section that makes it has to be
        // among `traceSections()`.
        m_warningIcon = new QLabel(box);
        m_warningIcon->setFixedSize(iconSide, iconSide);
        m_warningIcon->setPixmap(
            InspectorIcons::warningTriangle(PL::warningColor(palette())).pixmap(iconSide, iconSide));
        m_warningIcon->setAccessibleName(u"Warning"_s);
        // Top alignment keeps the symbol beside the first line when the note wraps.
        note->addWidget(m_warningIcon, 0, Qt::AlignTop);
        note->addWidget(footer, 1);
        layout->addLayout(note);
    } else {
        layout->addWidget(footer);
    }
    return box;
}

QWidget* TraceInspectorView::buildPresetContent() {
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_presetPicker = new QComboBox(content);
    m_presetPicker->setAccessibleName(u"Preset"_s);
    layout->addWidget(labelledRow(u"Preset"_s, m_presetPicker, content));
    // `activated` comes only from the user, also for the row already current, and not from the
    // index that `refreshPresets` sets.
    connect(m_presetPicker, &QComboBox::activated, this, [this](int index) {
        // The index is looked up in the list that last filled the picker, so the name chosen is
        // the name the user saw.
        if (index >= 0 && index < m_presetRows.size()) m_model.selectPreset(m_presetRows[index]);
    });

    m_reset = new QPushButton(u"Reset"_s, content);
    m_reset->setToolTip(u"Restore this preset's settings"_s);
    m_saveAsPreset = new QPushButton(u"Save as Preset…"_s, content);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_saveAsPreset);
    layout->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, &m_model, &TraceInspector::reset);
    connect(m_saveAsPreset, &QPushButton::clicked, &m_model, &TraceInspector::beginSavePreset);
    return content;
}

// Creates the widgets for one table entry and connects them to the model. The kind decides which
// typed pointer is set, and `refreshControls` later tells the kinds apart by that pointer. Each
// case also has to set `row`, which is used after the switch and at every refresh.
TraceInspectorView::ControlWidgets TraceInspectorView::buildControl(const InspectorControl& control,
                                                                    QWidget* parent) {
    ControlWidgets built;
    // Keeps the address of the table's entry, not a copy, so the table has to stay in place as
    // long as the view lives.
    built.control = &control;
    // Copied for the handlers below, which run long after this call has returned.
    const QString id = control.id;
    switch (control.kind) {
        case InspectorControl::Kind::toggle: {
            built.toggle = new QCheckBox(control.label, parent);
            built.row = built.toggle;
            // `toggled` also fires when code sets the box, which is why `refreshControls` blocks
            // signals around its own write.
            connect(built.toggle, &QCheckBox::toggled, this,
                    [this, id](bool on) { m_model.setControlValue(id, on); });
            break;
        }
        case InspectorControl::Kind::slider: {
            built.slider = new SliderRow(control, parent);
            built.row = built.slider;
            // The flag goes to the model with both the start and the end of a drag.
            const bool refit = control.refit;
            connect(built.slider, &SliderRow::valueOffered, this,
                    [this, id](double value) { m_model.setControlValue(id, value); });
            connect(built.slider, &SliderRow::editingChanged, this,
                    [this, refit](bool editing) { m_model.sliderEditingChanged(editing, refit); });
            break;
        }
        case InspectorControl::Kind::segmented: {
            QStringList titles;
            // Labels keep the order of the options, so a segment's index is the option index that
            // `chooseOption` and `selectedOptionIndex` work with. The menu below relies on the
            // same order.
            for (const InspectorControl::Option& option : control.options) titles << option.label;
            built.segments = new SegmentedPicker(titles, parent);
            built.segments->setAccessibleName(control.label);
            built.row = labelledRow(control.label, built.segments, parent);
            connect(built.segments, &SegmentedPicker::picked, this,
                    [this, id](int index) { m_model.chooseOption(id, index); });
            break;
        }
        case InspectorControl::Kind::menu: {
            built.menu = new QComboBox(parent);
            built.menu->setAccessibleName(control.label);
            for (const InspectorControl::Option& option : control.options) built.menu->addItem(option.label);
            built.row = labelledRow(control.label, built.menu, parent);
            connect(built.menu, &QComboBox::activated, this,
                    [this, id](int index) { m_model.chooseOption(id, index); });
            break;
        }
        case InspectorControl::Kind::disclosure: {
            built.disclosure = new QToolButton(parent);
            built.disclosure->setText(control.label);
            built.disclosure->setCheckable(true);
            built.disclosure->setAutoRaise(true);
            built.disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            built.disclosure->setArrowType(Qt::RightArrow);
            built.row = built.disclosure;
            // Starts out empty and in no layout; `buildSection` places it and fills it with the
            // controls that name this one as their group.
            built.group = new QWidget(parent);
            auto* groupLayout = new QVBoxLayout(built.group);
            groupLayout->setContentsMargins(12, 0, 0, 0);
            groupLayout->setSpacing(8);
            connect(built.disclosure, &QToolButton::toggled, this,
                    [this, id](bool expanded) { m_model.setControlValue(id, expanded); });
            break;
        }
    }
    // Set on the row, so hovering its label or its control shows it too: Qt passes a tooltip
    // request up from a child that has no tooltip.
    if (!control.helpText.isEmpty()) built.row->setToolTip(plainToolTip(control.helpText));
    return built;
}

// Returns null for an unknown id. The pointer is into `m_controls` and stays good only until
// another control is added, which happens while the view is being built.
const TraceInspectorView::ControlWidgets* TraceInspectorView::widgets(const QString& id) const {
    for (const ControlWidgets& built : m_controls) {
        if (built.control->id == id) return &built;
    }
    return nullptr;
}

// MARK: accessors

QWidget* TraceInspectorView::controlRow(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->row : nullptr;
}

// Like the accessors below, gives null both for an unknown id and for a control of another kind,
// such as a toggle's id asked for here.
SliderRow* TraceInspectorView::sliderRow(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->slider : nullptr;
}

QCheckBox* TraceInspectorView::toggle(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->toggle : nullptr;
}

SegmentedPicker* TraceInspectorView::segments(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->segments : nullptr;
}

QComboBox* TraceInspectorView::menu(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->menu : nullptr;
}

QToolButton* TraceInspectorView::disclosure(const QString& id) const {
    const ControlWidgets* built = widgets(id);
    return built ? built->disclosure : nullptr;
}

QStringList TraceInspectorView::sectionTitles() const {
    QStringList titles;
    // The constructor made a title for each of these sections, so the lookup finds a label for
    // every one.
    for (const InspectorSection section : TraceInspector::traceSections())
        titles << m_titles.value(section)->text();
    return titles;
}

// MARK: updating

void TraceInspectorView::refresh() {
    // Runs in full on every `changed`, as the signal does not say what changed. The costly parts,
    // the preset list and the Info rows, compare first and are rebuilt only when they differ.
    const bool info = m_model.currentTab() == TraceInspector::Tab::info;
    m_tabPicker->setCurrentIndex(info ? 1 : 0);
    // Comes before `refreshControls`: the stack hides the page that is not in front, and a
    // disclosure's group is shown only if its row counts as visible within this view.
    m_pages->setCurrentIndex(info ? 1 : 0);
    refreshHeader();
    refreshPresets();
    refreshControls();
    for (auto it = m_footers.begin(); it != m_footers.end(); ++it) {
        const QString text = m_model.sectionFooter(it.key());
        it.value()->setText(text);
        it.value()->setVisible(!text.isEmpty());
    }
    m_warningIcon->setVisible(m_model.showsAggressiveWarning());
    refreshInfo();
    refreshSheet();
}

void TraceInspectorView::refreshHeader() {
    using Kind = TraceInspector::Header::Kind;
    const TraceInspector::Header header = m_model.header(QDateTime::currentDateTime());
    const QColor secondary = secondaryColor(this);
    m_indicator->setVisible(header.kind == Kind::tracingSince);
    // The dereference relies on the model giving this kind only when the status has a start time.
    if (header.kind == Kind::tracingSince) m_indicator->setStart(*m_model.status().startedAt);
    m_spinner->setVisible(header.kind == Kind::tracing);
    // The indicator carries its own text, so the plain label steps aside for it.
    m_headerText->setVisible(header.kind != Kind::tracingSince);
    m_headerText->setText(header.text);
    // Read as one element.
    m_header->setAccessibleName(header.kind == Kind::tracingSince ? m_indicator->text() : header.text);

    // Built from the view's palette each time, not from the label's current one, so the idle
    // dimming does not pile up: an alpha of 0.5 becomes 0.35 at every refresh, never less.
    QPalette textPalette = palette();
    QColor textColor = secondary;
    if (header.kind == Kind::idle) textColor.setAlphaF(textColor.alphaF() * 0.7f);
    textPalette.setColor(QPalette::WindowText, textColor);
    m_headerText->setPalette(textPalette);

    // Stays null for the other kinds, which hides the icon label and frees its place in the row.
    QIcon icon;
    if (header.kind == Kind::proxy) icon = InspectorIcons::bolt(palette().color(QPalette::Highlight));
    if (header.kind == Kind::traced) icon = InspectorIcons::checkmarkCircle(secondary);
    m_headerIcon->setVisible(!icon.isNull());
    if (!icon.isNull()) m_headerIcon->setPixmap(icon.pixmap(iconSide, iconSide));

    m_stop->setVisible(header.showsStop);
    // Hiding the button does not switch off the shortcut, so both are set from the same flag.
    m_stopShortcut->setEnabled(header.showsStop);
}

void TraceInspectorView::refreshPresets() {
    const QStringList rows = m_model.presetOptions();
    const QSignalBlocker blocker(m_presetPicker);
    // `changed` can arrive with every step of a slider drag, so the list is refilled only when the
    // names differ; otherwise just the selection is set.
    if (rows != m_presetRows) {
        m_presetRows = rows;
        m_presetPicker->clear();
        m_presetPicker->addItems(rows);
    }
    // A selected preset missing from the rows gives -1, which leaves the picker with no row
    // chosen.
    m_presetPicker->setCurrentIndex(static_cast<int>(rows.indexOf(m_model.selectedPreset())));
    m_reset->setEnabled(m_model.canReset());
    m_saveAsPreset->setEnabled(m_model.canSaveAsPreset());
    m_saveAsPreset->setToolTip(m_model.saveAsPresetHelpText());
}

void TraceInspectorView::refreshControls() {
    for (const ControlWidgets& built : m_controls) {
        const InspectorControl& control = *built.control;
        // Visibility and availability are asked of the model afresh for each row, since one
        // control's value may decide them for another.
        built.row->setVisible(m_model.isControlVisible(control.id));
        built.row->setEnabled(m_model.isControlEnabled(control.id));
        const QVariant value = m_model.controlValue(control.id);
        if (built.toggle) {
            // Without the blocker, showing the value would emit `toggled` and write it straight
            // back to the model.
            const QSignalBlocker blocker(built.toggle);
            built.toggle->setChecked(value.toBool());
        } else if (built.slider) {
            // No blocker is needed here or for the segments: `showValue` blocks the slider itself,
            // and the picker reports only clicks.
            built.slider->showValue(value.toDouble(), m_model.controlValueText(control.id));
        } else if (built.segments) {
            built.segments->setCurrentIndex(m_model.selectedOptionIndex(control.id));
        } else if (built.menu) {
            const QSignalBlocker blocker(built.menu);
            // When no option holds the value the index is -1 and the menu shows no choice.
            built.menu->setCurrentIndex(m_model.selectedOptionIndex(control.id));
        } else if (built.disclosure) {
            const QSignalBlocker blocker(built.disclosure);
            const bool expanded = value.toBool();
            built.disclosure->setChecked(expanded);
            built.disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
            // Asks for visibility relative to this view, because plain `isVisible` is false for
            // every row until the window is shown. A hidden disclosure takes its group with it
            // even when expanded.
            built.group->setVisible(expanded && built.row->isVisibleTo(this));
        }
    }
}

void TraceInspectorView::refreshSheet() {
    if (m_model.showingSavePreset()) {
        // A closed sheet is deleted later, from the event loop, so it may still exist while
        // hidden; asking for visibility as well lets a new one open in the meantime.
        if (!m_sheet || !m_sheet->isVisible()) {
            m_sheet = new SavePresetSheet(m_model, this);
            m_sheet->setAttribute(Qt::WA_DeleteOnClose);
            // `open` returns at once, so model changes keep reaching this view while the sheet is
            // up.
            m_sheet->open();
        }
        // Also runs for a sheet already open, which is how the error of a failed save and the
        // state of the Save button get there.
        m_sheet->refresh();
    } else if (m_sheet) {
        // Closed by the model (saved): not a cancel.
        const QSignalBlocker blocker(m_sheet.data());
        // Closing a visible dialog goes through `reject`, so without the blocker `rejected` would
        // call the model's `cancelSavePreset`.
        m_sheet->close();
    }
}

void TraceInspectorView::refreshInfo() {
    // Stands before the early return because switching tabs leaves the content equal and still has
    // to change the shortcut.
    m_copyShortcut->setEnabled(m_model.currentTab() == TraceInspector::Tab::info);
    InfoTabContent content = m_model.infoContent();
    // Equal content leaves the rows in place, which also keeps any text the user has selected in
    // them.
    if (m_shownInfo == content) return;
    m_copy->setText(content.copyTitle);
    m_copy->setToolTip(content.copyHelp);
    m_open->setText(content.openTitle);
    m_open->setToolTip(content.openHelp);
    m_buttonsFooter->setText(content.buttonsFooter);

    // Rows come and go with the numbers; they hold no input, so rebuild them.
    QLayout* layout = m_infoSections->layout();
    // An item taken from a layout belongs to the caller, and deleting it does not delete its
    // widget, so both are deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(buildInfoSection(content.source, m_infoSections));
    layout->addWidget(buildInfoSection(content.vector, m_infoSections));
    // Moved only now that both sections have been built from it; the next refresh compares against
    // this copy.
    m_shownInfo = std::move(content);
}

void TraceInspectorView::buildInfoPage() {
    auto* layout = new QVBoxLayout(m_infoPage);
    layout->setContentsMargins(12, 10, 12, 14);
    layout->setSpacing(14);
    // Stays empty until `refreshInfo` fills it, which also gives the two buttons and their footer
    // their texts.
    m_infoSections = new QWidget(m_infoPage);
    auto* sections = new QVBoxLayout(m_infoSections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    layout->addWidget(m_infoSections);

    auto* buttons = new QWidget(m_infoPage);
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(5);
    QFrame* frame = card(buttons);
    auto* row = new QVBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    m_copy = new QPushButton(frame);
    m_open = new QPushButton(frame);
    row->addWidget(m_copy);
    row->addWidget(m_open);
    buttonsLayout->addWidget(frame);
    m_buttonsFooter = footerLabel(buttons);
    buttonsLayout->addWidget(m_buttonsFooter);
    layout->addWidget(buttons);
    layout->addStretch(1);

    connect(m_copy, &QPushButton::clicked, &m_model, &TraceInspector::copySVG);
    connect(m_open, &QPushButton::clicked, &m_model, &TraceInspector::openExternally);
    // Only while the Info tab shows.
    m_copyShortcut =
        new QShortcut(TraceInspector::copySVGShortcut(), this, nullptr, nullptr, Qt::WindowShortcut);
    // Off until `refreshInfo` finds the Info tab selected.
    m_copyShortcut->setEnabled(false);
    connect(m_copyShortcut, &QShortcut::activated, &m_model, &TraceInspector::copySVG);
}

// Builds one section as a card of label and value rows. Nothing in it is remembered by the view,
// so `refreshInfo` can throw it away and build it again.
QWidget* TraceInspectorView::buildInfoSection(const InfoTabContent::Section& section, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(sectionTitleLabel(section.title, box));

    QFrame* frame = card(box);
    auto* form = new QFormLayout(frame);
    form->setContentsMargins(10, 8, 10, 8);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    // Lets the value cell fill the rest of the line, so the stretch inside it pushes the texts to
    // the trailing edge.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    const QColor secondary = secondaryColor(this);
    QColor tertiary = secondary;
    // Old values and the arrow are fainter than current ones: a secondary alpha of 0.5 becomes
    // 0.3.
    tertiary.setAlphaF(tertiary.alphaF() * 0.6f);
    for (const InfoTabContent::Row& row : section.rows) {
        auto* value = new QWidget(frame);
        auto* cell = new QHBoxLayout(value);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->setSpacing(5);
        cell->addStretch(1);
        auto selectable = [&](const QString& text, const QColor& color) {
            QLabel* label = plainLabel(text, value);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
            return label;
        };
        // A row going from 120 to 80 shows 120 struck out, then the arrow, then 80; the arrow's
        // accessible name lets it be read as "120 changed to 80".
        if (row.previous) {
            QLabel* previous = selectable(*row.previous, tertiary);
            QFont struck = previous->font();
            struck.setStrikeOut(true);
            previous->setFont(struck);
            cell->addWidget(previous);
            auto* arrow = new QLabel(value);
            arrow->setFixedSize(10, 10);
            arrow->setPixmap(InspectorIcons::arrowRight(tertiary).pixmap(10, 10));
            arrow->setAccessibleName(u"changed to"_s);
            cell->addWidget(arrow);
        }
        const QColor color = row.style == InfoTabContent::Row::Style::accent
                                 ? palette().color(QPalette::Highlight)
                                 : secondary;
        QLabel* current = selectable(row.current, color);
        // The current value wraps only when it stands alone; beside a previous value it stays on
        // one line, so the pair reads straight across.
        current->setWordWrap(row.previous == std::nullopt);
        current->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (!row.helpText.isEmpty()) current->setToolTip(plainToolTip(row.helpText));
        cell->addWidget(current);
        form->addRow(plainLabel(row.label, frame), value);
    }
    layout->addWidget(frame);
    // Made only when there is text, as the section is rebuilt whenever the content changes; the
    // trace page's footers are permanent and get hidden instead.
    if (!section.footer.isEmpty()) {
        QLabel* footer = footerLabel(box);
        footer->setText(section.footer);
        layout->addWidget(footer);
    }
    return box;
}
