/*
 * Fills a given QToolBar and keeps it matching its model. The constructor builds all widgets and
 * actions once, and refresh() then copies the model's state onto them each time the model reports
 * a change. The user's choices go the other way, as calls to the model. Since refresh() writes to
 * the same widgets that report those choices, its own writes must not be taken for the user's.
 */
#include "mainwindow/views/MainToolbar.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <cmath>

#include "mainwindow/MainToolbarModel.h"
#include "mainwindow/views/ActionSymbols.h"

using namespace Qt::StringLiterals;
using ActionSymbols::Symbol;

namespace {

// A thin bar: at full toolbar height an empty one reads as a text field.
QProgressBar* thinBar(QWidget* parent, const QString& name, const QString& help) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setFixedSize(180, 6);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setToolTip(help);
    // The bar shows no text, so the help text also serves as its name for screen readers.
    bar->setAccessibleName(help);
    return bar;
}

// A QToolBar has no stretch of its own, so an empty expanding widget stands in for one. Two of
// them share the free room, which centres what lies between them and pushes the buttons to the
// trailing edge.
QWidget* expandingSpace(QWidget* parent) {
    auto* space = new QWidget(parent);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

}  // namespace

// The toolbar is the QObject parent, so it deletes this object. The model is held by reference and
// must outlive it.
MainToolbar::MainToolbar(MainToolbarModel& model, QToolBar* toolbar)
    : QObject(toolbar), m_model(model), m_toolbar(toolbar) {
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(18, 18));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_presets = new QComboBox(toolbar);
    m_presets->setObjectName(u"PresetMenu"_s);
    m_presets->setMinimumWidth(130);
    m_presets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_presets->setToolTip(MainToolbarModel::presetHelp);
    m_presets->setAccessibleName(MainToolbarModel::presetHelp);
    toolbar->addWidget(m_presets);

    m_optimization = new QComboBox(toolbar);
    m_optimization->setObjectName(u"OptimizationMenu"_s);
    m_optimization->setMinimumWidth(170);
    m_optimization->setToolTip(MainToolbarModel::optimizationHelp);
    m_optimization->setAccessibleName(MainToolbarModel::optimizationAccessibleName);
    // The value travels with each item as its data, so a choice is passed on by value and does not
    // depend on the label.
    for (const auto& item : MainToolbarModel::optimizationItems())
        m_optimization->addItem(item.label, item.value);
    toolbar->addWidget(m_optimization);

    m_quantize = new QToolButton(toolbar);
    m_quantize->setObjectName(u"QuantizeToggle"_s);
    m_quantize->setCheckable(true);
    m_quantize->setText(MainToolbarModel::quantizeTitle);
    m_quantize->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_quantize->setAccessibleName(MainToolbarModel::quantizeAccessibleName);
    toolbar->addWidget(m_quantize);

    toolbar->addWidget(expandingSpace(toolbar));
    m_progress = thinBar(toolbar, u"BatchProgress"_s, MainToolbarModel::progressHelp);
    // A widget in a QToolBar is shown and hidden through the action that addWidget() returns, not
    // through the widget itself. That is why the actions are kept beside the widgets.
    m_progressItem = toolbar->addWidget(m_progress);
    // Says what the bar is for: a bar alone in an empty window tells nothing.
    auto* expansionLabel = new QLabel(MainToolbarModel::expansionHelp, toolbar);
    expansionLabel->setObjectName(u"ExpansionLabel"_s);
    m_expansionLabelItem = toolbar->addWidget(expansionLabel);
    m_expansion = thinBar(toolbar, u"ExpansionProgress"_s, MainToolbarModel::expansionHelp);
    m_expansionItem = toolbar->addWidget(m_expansion);
    m_cancelExpansion = new QToolButton(toolbar);
    m_cancelExpansion->setObjectName(u"CancelExpansion"_s);
    m_cancelExpansion->setText(MainToolbarModel::cancelExpansionTitle);
    m_cancelExpansion->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_cancelExpansion->setToolTip(MainToolbarModel::cancelExpansionHelp);
    m_cancelExpansion->setAccessibleName(MainToolbarModel::cancelExpansionHelp);
    m_cancelExpansionItem = toolbar->addWidget(m_cancelExpansion);
    toolbar->addWidget(expandingSpace(toolbar));

    // Adds a button without an icon. refresh() supplies the icon, because its colour depends on
    // the palette and, for one button, on the model.
    const auto button = [toolbar](const QString& name, const QString& accessible) {
        QAction* action = toolbar->addAction(QString());
        action->setObjectName(name);
        action->setText(accessible);
        action->setIconText(accessible);
        // The toolbar makes the button while adding the action, so the widget can be looked up
        // right away.
        if (auto* widget = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)))
            widget->setAccessibleName(accessible);
        return action;
    };
    m_reprocess = button(u"ReprocessAll"_s, MainToolbarModel::reprocessAccessibleName);
    m_export = button(u"ExportAll"_s, MainToolbarModel::exportAccessibleName);
    m_add = button(u"AddImages"_s, MainToolbarModel::addAccessibleName);
    m_clear = button(u"ClearAll"_s, MainToolbarModel::clearHelp);
    m_settings = button(u"OpenSettings"_s, MainToolbarModel::settingsAccessibleName);
    // These tooltips are set once. The ones for Quantize and re-processing depend on the model's
    // state and are set in refresh().
    m_export->setToolTip(MainToolbarModel::exportHelp());
    m_add->setToolTip(MainToolbarModel::addHelp());
    m_clear->setToolTip(MainToolbarModel::clearHelp);
    m_settings->setToolTip(MainToolbarModel::settingsHelp());

    // activated is sent only for the user's choice, unlike currentIndexChanged, so the index set
    // in refresh() does not come back as a selection. It is also sent when the same entry is
    // picked again.
    connect(m_presets, &QComboBox::activated, this,
            [this](int index) { m_model.selectPreset(m_presets->itemText(index)); });
    connect(m_optimization, &QComboBox::activated, this,
            [this](int index) { m_model.selectOptimization(m_optimization->itemData(index).toString()); });
    // toggled is sent for setChecked() as well, so the flag tells the user's click from refresh()
    // showing the model's state.
    connect(m_quantize, &QToolButton::toggled, this, [this](bool on) {
        if (!m_refreshing) m_model.setQuantizeOn(on);
    });
    connect(m_reprocess, &QAction::triggered, &m_model, &MainToolbarModel::reprocessAll);
    connect(m_export, &QAction::triggered, &m_model, &MainToolbarModel::exportAll);
    connect(m_add, &QAction::triggered, &m_model, &MainToolbarModel::addImages);
    connect(m_clear, &QAction::triggered, &m_model, &MainToolbarModel::clearAll);
    connect(m_settings, &QAction::triggered, &m_model, &MainToolbarModel::openSettings);
    connect(m_cancelExpansion, &QToolButton::clicked, &m_model, &MainToolbarModel::cancelExpansion);
    connect(&m_model, &MainToolbarModel::changed, this, &MainToolbar::refresh);
    // The model may not report a change for a while, so its present state is shown at once.
    refresh();
}

void MainToolbar::refresh() {
    // The QPointer is null once the toolbar has been destroyed, and a late signal then does
    // nothing.
    if (!m_toolbar) return;
    // Set after the only early return and cleared in the last line. A return in between would
    // leave it set, and clicks on Quantize would be ignored from then on.
    m_refreshing = true;
    // The palette is read each time, so a new colour scheme reaches the icons at the next refresh.
    const QPalette palette = m_toolbar->palette();
    const QColor ink = palette.color(QPalette::ButtonText);
    const QColor accent = palette.color(QPalette::Highlight);

    {
        const QSignalBlocker block(m_presets);
        const QStringList entries = m_model.presetMenuEntries();
        QStringList shown;
        for (int i = 0; i < m_presets->count(); ++i) shown.append(m_presets->itemText(i));
        // The menu is rebuilt only when its entries differ, for instance when a third preset joins
        // two. Otherwise every model change would clear a list the user may have open.
        if (shown != entries) {
            m_presets->clear();
            m_presets->addItems(entries);
        }
        // Must follow the refill, which resets the current index.
        m_presets->setCurrentIndex(m_model.selectedPresetIndex());
    }
    {
        const QSignalBlocker block(m_optimization);
        m_optimization->setCurrentIndex(m_model.selectedOptimizationIndex());
    }
    m_quantize->setChecked(m_model.isQuantizeOn());
    m_quantize->setToolTip(m_model.quantizeHelp());
    m_quantize->setIcon(ActionSymbols::icon(Symbol::paintpalette, m_model.isQuantizeOn() ? accent : ink));

    // Expansion wins when both are under way: the batch bar gives its place to the label, the bar
    // and the Cancel button below.
    m_progressItem->setVisible(m_model.showsProgress() && !m_model.showsExpansion());
    // Rounded to thousandths: 0.3336 gives 334, where a plain cast would give 333.
    m_progress->setValue(int(std::lround(m_model.batchProgressFraction() * 1000)));
    m_expansionLabelItem->setVisible(m_model.showsExpansion());
    m_expansionItem->setVisible(m_model.showsExpansion());
    m_cancelExpansionItem->setVisible(m_model.showsExpansion());
    m_expansion->setValue(int(std::lround(m_model.expansionFraction() * 1000)));

    m_reprocess->setIcon(
        ActionSymbols::icon(Symbol::arrowClockwise, m_model.isReprocessTinted() ? accent : ink));
    m_reprocess->setToolTip(m_model.reprocessHelp());
    m_reprocess->setEnabled(m_model.canReprocessAll());
    m_export->setIcon(ActionSymbols::icon(Symbol::squareArrowUp, ink));
    m_export->setEnabled(m_model.canExportAll());
    m_add->setIcon(ActionSymbols::icon(Symbol::plus, ink));
    m_clear->setIcon(ActionSymbols::icon(Symbol::trash, ink));
    m_clear->setEnabled(m_model.canClearAll());
    m_settings->setIcon(ActionSymbols::icon(Symbol::gearshape, ink));
    m_refreshing = false;
}
