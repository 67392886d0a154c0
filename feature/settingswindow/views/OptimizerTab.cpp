/*
 * Builds the Optimizer page from the model's own description of its options: a preset picker, a
 * reset button, then a check box or stepper for each row of optionSections(). For each row the
 * constructor also stores a small function that copies the model's value into the widget. Edits go
 * to the model, and valuesChanged runs refresh(), which sets the picker and calls all those
 * functions.
 */
#include "settingswindow/views/OptimizerTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include "settingswindow/OptimizerTabModel.h"
#include "settingswindow/views/SettingsForm.h"
#include "settingswindow/views/Stepper.h"

OptimizerTab::OptimizerTab(OptimizerTabModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    auto preset = form->addSection(OptimizerTabModel::presetHeader(), OptimizerTabModel::presetFooter());
    m_preset = new QComboBox(preset.box);
    m_preset->addItems(OptimizerTabModel::presetTitles());
    m_preset->setAccessibleName(OptimizerTabModel::presetPickerLabel());
    // Every choice stores and applies, also the one already selected.
    connect(m_preset, &QComboBox::activated, this, [this](int index) { m_model.choosePreset(index); });
    preset.rows->addWidget(
        SettingsForm::labelledRow(OptimizerTabModel::presetPickerLabel(), m_preset, preset.box));
    auto* reset = new QPushButton(OptimizerTabModel::resetTitle(), preset.box);
    reset->setToolTip(OptimizerTabModel::resetHelp());
    connect(reset, &QPushButton::clicked, this, [this] { m_model.resetOptimizationToPreset(); });
    preset.rows->addWidget(reset, 0, Qt::AlignLeft);

    for (const auto& sectionData : OptimizerTabModel::optionSections()) {
        auto section = form->addSection(sectionData.header, sectionData.footer);
        for (const auto& row : sectionData.rows) {
            if (row.kind == OptimizerTabModel::RowKind::toggle) {
                auto* box = new QCheckBox(row.label, section.box);
                // The row is captured by value, here and in the refreshers, because the loop's
                // reference does not outlive the constructor.
                connect(box, &QCheckBox::toggled, this, [this, row](bool on) { m_model.setValue(row, on); });
                section.rows->addWidget(box);
                m_refreshers << [this, box, row] {
                    // Stops setChecked() from emitting toggled, which would store the value just
                    // read.
                    const QSignalBlocker block(box);
                    box->setChecked(m_model.value(row).toBool());
                };
            } else {
                auto* stepper = new Stepper(row.label, section.box);
                connect(stepper, &Stepper::stepped, this,
                        [this, row](int direction) { m_model.step(row, direction); });
                section.rows->addWidget(SettingsForm::labelledRow(row.label, stepper, section.box));
                m_refreshers << [this, stepper, row] {
                    stepper->setText(m_model.valueText(row));
                    const double value = m_model.value(row).toDouble();
                    // Half a step of tolerance absorbs rounding in doubles. Adding 0.1 ten times
                    // gives slightly less than 1.0, so with a maximum of 1.0 a plain comparison
                    // would still offer a step; against 0.95 it does not.
                    const double half = row.step / 2;
                    stepper->setStepsEnabled(value<row.maximum - half, value> row.minimum + half);
                };
            }
        }
    }
    form->finish();
    connect(&m_model, &OptimizerTabModel::valuesChanged, this, &OptimizerTab::refresh);
    refresh();
}

void OptimizerTab::refresh() {
    {
        // The picker shows whatever presetIndex() reports; an index of -1 would leave it with no
        // selection.
        const QSignalBlocker block(m_preset);
        m_preset->setCurrentIndex(m_model.presetIndex());
    }
    for (const auto& refresher : m_refreshers) refresher();
}

// The model formats the text on request, so steppers keep the old number format until their
// refreshers run again.
void OptimizerTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Decimal rows follow the user's locale.
    if (event->type() == QEvent::LocaleChange) refresh();
}
