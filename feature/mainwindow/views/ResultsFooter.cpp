/*
 * Lays out a single row of labels around a save-location menu and keeps it in step with a model
 * that supplies the texts. The constructor builds every widget once, connects the model's two
 * signals and fills the row; after that only texts, colours, widths and visibility change. A
 * general change refreshes everything, while the elapsed-time tick touches only the time
 * statistic. A choice in the menu goes to the model and is not stored here.
 */
#include "mainwindow/views/ResultsFooter.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "mainwindow/ResultsFooterModel.h"

using namespace Qt::StringLiterals;

namespace {

// Derives the size from the given font so that captions keep their proportion to it: at a factor
// of 0.85, a 12 point font gives 10.2 points.
QFont scaled(const QFont& base, double factor) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

void makeSecondary(QLabel* label) {
    // A palette role is used instead of a fixed colour, so the text follows theme changes.
    label->setForegroundRole(QPalette::PlaceholderText);
}

}  // namespace

ResultsFooter::ResultsFooter(ResultsFooterModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"ResultsFooter"_s);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(16);

    auto* locationGroup = new QHBoxLayout;
    locationGroup->setSpacing(8);
    auto* locationTitle = new QLabel(ResultsFooterModel::saveLocationTitle, this);
    locationTitle->setFont(scaled(font(), 0.85));
    makeSecondary(locationTitle);
    m_location = new QComboBox(this);
    m_location->setObjectName(u"SaveLocationMenu"_s);
    m_location->setMaximumWidth(190);
    m_location->setToolTip(ResultsFooterModel::saveLocationHelp);
    m_location->setAccessibleName(ResultsFooterModel::saveLocationAccessibleName);
    locationGroup->addWidget(locationTitle);
    locationGroup->addWidget(m_location);
    row->addLayout(locationGroup);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);
    m_divider->setFixedHeight(22);
    row->addWidget(m_divider);
    m_completed = addStat(u"Completed"_s);
    m_original = addStat(u"Original"_s);
    m_vector = addStat(u"Vector"_s);
    m_time = addStat(u"BatchTime"_s);
    // The order of this list is the order on screen. The boxes are created by addStat but join the
    // row only here.
    for (const StatLabels* stat : {&m_completed, &m_original, &m_vector, &m_time}) row->addWidget(stat->box);
    // The stretch takes up the spare width and pushes the savings group to the right edge.
    row->addStretch(1);

    m_savings = new QWidget(this);
    auto* savings = new QVBoxLayout(m_savings);
    savings->setContentsMargins(0, 0, 0, 0);
    savings->setSpacing(1);
    m_savingsTitle = new QLabel(m_savings);
    m_savingsTitle->setObjectName(u"SavingsTitle"_s);
    m_savingsTitle->setFont(scaled(font(), 0.85));
    m_savingsTitle->setAlignment(Qt::AlignRight);
    makeSecondary(m_savingsTitle);
    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(6);
    amounts->addStretch(1);
    m_savingsAmount = new QLabel(m_savings);
    m_savingsPercent = new QLabel(m_savings);
    m_savingsPercent->setObjectName(u"SavingsPercent"_s);
    amounts->addWidget(m_savingsAmount);
    amounts->addWidget(m_savingsPercent);
    savings->addWidget(m_savingsTitle);
    savings->addLayout(amounts);
    row->addWidget(m_savings);

    // The activated signal comes only from a user's choice, so refilling the menu in refresh never
    // reaches the model as a choice. The value passed on is the item's data, not its visible
    // label.
    connect(m_location, &QComboBox::activated, this,
            [this](int index) { m_model.chooseSaveLocation(m_location->itemData(index).toString()); });
    connect(&m_model, &ResultsFooterModel::changed, this, &ResultsFooter::refresh);
    connect(&m_model, &ResultsFooterModel::elapsedTick, this, &ResultsFooter::refreshBatchTime);
    refresh();
}

// Builds a caption above a value inside one box, so that a statistic can be shown, hidden and
// named as a unit. The texts stay empty until a refresh. The box carries the plain name and the
// value label the name with a suffix, for example "Original" and "OriginalValue".
ResultsFooter::StatLabels ResultsFooter::addStat(const QString& name) {
    StatLabels stat;
    stat.box = new QWidget(this);
    stat.box->setObjectName(name);
    auto* column = new QVBoxLayout(stat.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    stat.title = new QLabel(stat.box);
    stat.title->setFont(scaled(font(), 0.85));
    makeSecondary(stat.title);
    stat.value = new QLabel(stat.box);
    stat.value->setObjectName(name + u"Value"_s);
    column->addWidget(stat.title);
    column->addWidget(stat.value);
    return stat;
}

// Matches the names given to the boxes in addStat, and returns null for any other name.
QLabel* ResultsFooter::statValue(const QString& name) const {
    for (const StatLabels* stat : {&m_completed, &m_original, &m_vector, &m_time})
        if (stat->box->objectName() == name) return stat->value;
    return nullptr;
}

void ResultsFooter::refresh() {
    {
        // Clearing and refilling changes the current index several times. Blocking the signals for
        // this scope hides those steps from anyone listening to the menu, and they resume at the
        // closing brace.
        const QSignalBlocker block(m_location);
        const auto items = m_model.locationItems();
        m_location->clear();
        for (const auto& item : items) m_location->addItem(item.label, item.value);
        // Clearing dropped the selection, so it is restored from the model once the new items are
        // in.
        m_location->setCurrentIndex(m_model.selectedLocationIndex());
    }
    const bool stats = m_model.showsStats();
    m_divider->setVisible(stats);
    const auto show = [&](const StatLabels& labels, const ResultsFooterModel::Stat& stat) {
        labels.title->setText(stat.title);
        labels.value->setText(stat.value);
        // Joins caption and value so that assistive tools read them together: a caption "Original"
        // with the value "2 MB" becomes "Original: 2 MB".
        labels.box->setAccessibleName(stat.title + u": "_s + stat.value);
        labels.box->setVisible(stats);
    };
    show(m_completed, m_model.completedStat());
    show(m_original, m_model.originalStat());
    show(m_vector, m_model.vectorStat());
    // The time has its own function because its visibility depends on more than the shared flag.
    refreshBatchTime();

    const auto group = m_model.savings();
    m_savingsTitle->setText(group.title);
    m_savingsAmount->setText(group.amount);
    m_savingsPercent->setText(group.percent);
    m_savingsPercent->setForegroundRole(group.tinted ? QPalette::Highlight : QPalette::PlaceholderText);
    m_savings->setAccessibleName(group.accessibleText);
    m_savings->setVisible(stats);
}

// Also runs on each elapsed tick, so it leaves the menu and the other statistics alone; rebuilding
// the menu at every tick would disturb a user who has it open.
void ResultsFooter::refreshBatchTime() {
    const auto kind = m_model.batchTime();
    const auto stat = m_model.batchTimeStat();
    m_time.title->setText(stat.title);
    m_time.value->setText(stat.value);
    m_time.box->setAccessibleName(stat.title + u": "_s + stat.value);
    // The width is fixed for each kind, so a value that changes while counting does not shift its
    // neighbours. A summary gets 110 pixels and the other kinds 84.
    m_time.box->setFixedWidth(kind == ResultsFooterModel::BatchTime::summary ? 110 : 84);
    // Both conditions are needed: statistics may be showing while there is no batch time to
    // report.
    m_time.box->setVisible(m_model.showsStats() && kind != ResultsFooterModel::BatchTime::none);
}
