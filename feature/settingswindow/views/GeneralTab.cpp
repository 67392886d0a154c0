/*
 * Builds the General page and keeps it in step with GeneralTabModel. Edits travel one way, from a
 * control's signal to a model setter, and come back through the model's changed signal to
 * refresh(), which rewrites the controls from the model. Controls whose signals also fire on
 * programmatic changes are blocked during that rewrite, so showing a value never stores it.
 * Showing and hiding the page is reported to the model as well.
 */
#include "settingswindow/views/GeneralTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "settingswindow/views/DockIconPicker.h"
#include "settingswindow/views/SettingsForm.h"
#include "settingswindow/views/Stepper.h"

using Toggle = GeneralTabModel::Toggle;

namespace {

// Plain text keeps a value that contains angle brackets, such as a filename preview, from being
// read as markup.
QLabel* secondaryValue(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

GeneralTab::GeneralTab(GeneralTabModel& model, DockIconPickerModel& icons, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);
    // Sections are taken by position, 0 to 7, so the model's list must keep at least eight entries
    // in this order; moving one there would put its header over the wrong controls.
    const auto& sections = GeneralTabModel::sections();

    // Creates the box, wires it to the model and records it in m_toggles. A toggle that skips this
    // helper would not be updated by refresh().
    const auto addToggle = [this](SettingsForm::Section& section, Toggle toggle) {
        auto* box = new QCheckBox(GeneralTabModel::toggleLabel(toggle), section.box);
        connect(box, &QCheckBox::toggled, this, [this, toggle](bool on) { m_model.setOn(toggle, on); });
        section.rows->addWidget(box);
        m_toggles.insert(toggle, box);
    };

    auto feedback = form->addSection(sections[0].header, sections[0].footer);
    addToggle(feedback, Toggle::interfaceSounds);
    addToggle(feedback, Toggle::exportCompletedSound);

    auto tray = form->addSection(sections[1].header, sections[1].footer);
    addToggle(tray, Toggle::showInMenuBar);
    addToggle(tray, Toggle::hideFromDock);

    auto install = form->addSection(sections[2].header, sections[2].footer);
    addToggle(install, Toggle::installReminder);

    auto saving = form->addSection(sections[3].header, sections[3].footer);
    addToggle(saving, Toggle::autoSave);
    m_saveLocation = new QComboBox(saving.box);
    m_saveLocation->addItems(GeneralTabModel::saveLocationTitles());
    m_saveLocation->setAccessibleName(QStringLiteral("Save location"));
    // The signal activated comes only from the user's choice, not from setCurrentIndex(). The
    // index is turned into a stored value by position, so saveLocationTitles() and
    // saveLocationValues() must stay in the same order.
    connect(m_saveLocation, &QComboBox::activated, this, [this](int index) {
        m_model.setSaveLocation(GeneralTabModel::saveLocationValues().value(index));
    });
    saving.rows->addWidget(
        SettingsForm::labelledRow(QStringLiteral("Save location"), m_saveLocation, saving.box));
    auto* folderControls = new QWidget(saving.box);
    auto* folderLayout = new QHBoxLayout(folderControls);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    // Shows the folder saving uses; a typed path would name one it does not.
    m_savePath = new QLineEdit(folderControls);
    m_savePath->setAccessibleName(QStringLiteral("Save path"));
    m_savePath->setMinimumWidth(260);
    m_savePath->setReadOnly(true);
    // Read as text, not as a field to type in; it can still be selected.
    m_savePath->setFrame(false);
    // Painting the base in the window colour makes the frameless field blend into the page.
    QPalette fieldColours = m_savePath->palette();
    fieldColours.setColor(QPalette::Base, fieldColours.color(QPalette::Window));
    m_savePath->setPalette(fieldColours);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), folderControls);
    connect(choose, &QPushButton::clicked, this, [this] { m_model.chooseFolder(); });
    folderLayout->addWidget(m_savePath, 1);
    folderLayout->addWidget(choose);
    // The whole row is kept, not just the field, so that refresh() can hide the caption and the
    // button along with it.
    m_folderRow = SettingsForm::labelledRow(QStringLiteral("Folder"), folderControls, saving.box);
    saving.rows->addWidget(m_folderRow);

    // The blank footer is a placeholder; refresh() writes the real text through the label kept on
    // the next line.
    auto names = form->addSection(sections[4].header, QStringLiteral(" "));
    m_fileNamesFooter = names.footer;
    addToggle(names, Toggle::useCustomFilenameTemplate);
    m_template = new QLineEdit(names.box);
    m_template->setAccessibleName(QStringLiteral("Filename template"));
    m_template->setMinimumWidth(260);
    // The signal textEdited fires for typing but not for setText(), so refresh() can fill the
    // field without storing the text again.
    connect(m_template, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setFilenameTemplate(text); });
    m_templateRow = SettingsForm::labelledRow(QStringLiteral("Template"), m_template, names.box);
    names.rows->addWidget(m_templateRow);
    m_preview = secondaryValue(names.box);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_previewRow = SettingsForm::labelledRow(QStringLiteral("Preview"), m_preview, names.box);
    names.rows->addWidget(m_previewRow);

    auto processing = form->addSection(sections[5].header, sections[5].footer);
    addToggle(processing, Toggle::autoOptimize);
    addToggle(processing, Toggle::warnBeforePhotographs);
    addToggle(processing, Toggle::quantizeColors);
    m_palette = new Stepper(QStringLiteral("Palette"), processing.box);
    connect(m_palette, &Stepper::stepped, this, [this](int direction) { m_model.stepPalette(direction); });
    processing.rows->addWidget(
        SettingsForm::labelledRow(QStringLiteral("Palette"), m_palette, processing.box));

    auto performance = form->addSection(sections[6].header, sections[6].footer);
    m_concurrency = secondaryValue(performance.box);
    performance.rows->addWidget(
        SettingsForm::labelledRow(QStringLiteral("Concurrent operations"), m_concurrency, performance.box));
    m_concurrencySlider = new QSlider(Qt::Horizontal, performance.box);
    // The range is set before valueChanged is connected. A new slider stands at 0, so setRange()
    // moves it to 1, and an earlier connection would write that 1 into the model. The same limits
    // appear in the clamp in refresh().
    m_concurrencySlider->setRange(1, 8);
    m_concurrencySlider->setPageStep(1);
    m_concurrencySlider->setTickPosition(QSlider::TicksBelow);
    m_concurrencySlider->setAccessibleName(QStringLiteral("Concurrent operations"));
    connect(m_concurrencySlider, &QSlider::valueChanged, this,
            [this](int value) { m_model.setConcurrentOperations(value); });
    performance.rows->addWidget(m_concurrencySlider);

    auto icon = form->addSection(sections[7].header, sections[7].footer);
    icon.rows->addWidget(new DockIconPicker(icons, icon.box));
    form->finish();

    // The controls are still empty here, so one direct refresh() fills them without waiting for a
    // change.
    connect(&m_model, &GeneralTabModel::changed, this, &GeneralTab::refresh);
    refresh();
}

void GeneralTab::refresh() {
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        // Without the blocker setChecked() would emit toggled and send the value back to the model
        // through setOn().
        const QSignalBlocker block(it.value());
        it.value()->setChecked(m_model.isOn(it.key()));
        it.value()->setEnabled(m_model.isEnabled(it.key()));
    }
    {
        const QSignalBlocker block(m_saveLocation);
        m_saveLocation->setCurrentIndex(m_model.saveLocationIndex());
        m_saveLocation->setEnabled(m_model.isSaveLocationEnabled());
    }
    m_folderRow->setVisible(m_model.showsFolderRow());
    if (m_savePath->text() != m_model.customFolder()) m_savePath->setText(m_model.customFolder());
    const bool templates = m_model.showsTemplateRows();
    m_templateRow->setVisible(templates);
    m_previewRow->setVisible(templates);
    // Writing the text only when it differs matters while the user types: setText() moves the
    // cursor to the end, even after an edit in the middle.
    if (m_template->text() != m_model.filenameTemplate()) m_template->setText(m_model.filenameTemplate());
    m_preview->setText(m_model.filenameTemplatePreview());
    m_fileNamesFooter->setText(m_model.fileNamesFooter());
    const qint64 count = m_model.paletteCount();
    m_palette->setText(QString::number(count));
    m_palette->setEnabled(m_model.isPaletteEnabled());
    // The first flag holds below 256 and the second above 16, so at 256 only the second is true
    // and at 16 only the first.
    m_palette->setStepsEnabled(count<256, count> 16);
    m_concurrency->setText(QString::number(m_model.concurrentOperations()));
    {
        const QSignalBlocker block(m_concurrencySlider);
        // The label above shows the stored number, while the slider can only stand between 1 and
        // 8. A stored 12 reads as 12 with the slider at 8, and the blocker keeps that 8 from being
        // written back.
        m_concurrencySlider->setValue(int(std::clamp<qint64>(m_model.concurrentOperations(), 1, 8)));
    }
}

// Refreshes directly after setShown(true), so the page is current even if the model emits nothing.
void GeneralTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.setShown(true);
    refresh();
}

// Balances setShown(true) in showEvent(), so the model knows when the page is out of sight.
void GeneralTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_model.setShown(false);
}
