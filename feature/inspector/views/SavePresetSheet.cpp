/*
 * Builds a dialog around one name field and keeps no state of its own: typing goes to the model,
 * and `refresh` brings back the name, whether Save is available, and the error. Save only asks the
 * model; a successful save does not close the dialog here, so the owner has to close it when the
 * model's sheet flag falls.
 */
#include "inspector/views/SavePresetSheet.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "inspector/TraceInspector.h"

using namespace Qt::StringLiterals;

SavePresetSheet::SavePresetSheet(TraceInspector& model, QWidget* parent)
    : QDialog(parent),
      m_model(model),
      m_name(new QLineEdit(this)),
      m_error(new QLabel(this)),
      m_save(new QPushButton(u"Save"_s, this)) {
    setWindowTitle(u"Save as Preset"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);

    auto* title = new QLabel(u"Save as Preset"_s, this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    auto* subtitle = new QLabel(u"These settings become a preset you can pick anywhere in Plumet."_s, this);
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(subtitle);

    auto* box = new QGroupBox(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new QLabel(u"Name"_s, box));
    row->addWidget(m_name, 1);
    m_name->setPlaceholderText(u"Preset name"_s);
    m_name->setAccessibleName(u"Preset name"_s);

    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #D70015;"_s);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* cancel = new QPushButton(u"Cancel"_s, this);
    // Buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return away
    // from Save.
    cancel->setAutoDefault(false);
    m_save->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(box);
    layout->addWidget(m_error);
    layout->addWidget(divider);
    layout->addLayout(buttons);

    // Return reaches Save as the default button, which does nothing while
    // it is disabled; the field itself does not save, or Return would save twice.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setNewPresetName(text); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.savePreset(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Listening to the dialog rather than to the Cancel button also catches Escape and the
    // window's close button.
    connect(this, &QDialog::rejected, this, [this] { m_model.cancelSavePreset(); });
    // Fills in the suggested name and sets Save to match before the dialog is first shown.
    refresh();
}

void SavePresetSheet::refresh() {
    // Setting the text moves the cursor to the end, so text that is already equal is left alone;
    // otherwise a refresh after a keystroke in the middle of the name would throw the cursor out
    // of place.
    if (m_name->text() != m_model.newPresetName()) {
        const QSignalBlocker blocker(m_name);
        m_name->setText(m_model.newPresetName());
    }
    m_save->setEnabled(m_model.canSavePreset());
    m_error->setText(m_model.savePresetError());
    m_error->setVisible(!m_model.savePresetError().isEmpty());
}
