/*
 * Lets the user pick the default preset, copy built-in presets, and rename, copy or delete their
 * own. Controls call the model, whose changed signal queues refresh(); that updates the picker and
 * check box and then both lists. Each list keeps a signature string of what it last showed and is
 * rebuilt only when the string differs, so a rename field survives refreshes while the user types.
 * Deleting goes through m_confirm, which answers later through a callback.
 */
#include "settingswindow/views/PresetsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "settings/PresetManager.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/views/SettingsForm.h"

namespace {

// Stacks a name over a smaller, dimmed caption, 8.8 points where the normal font is 10. The name
// is plain text because users choose their own, and one with angle brackets must appear as typed.
QWidget* nameAndDetail(const QString& name, const QString& detail, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* title = new QLabel(name, widget);
    title->setTextFormat(Qt::PlainText);
    auto* caption = new WrappingLabel(detail, widget);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    caption->setFont(small);
    layout->addWidget(title);
    layout->addWidget(caption);
    return widget;
}

QToolButton* iconButton(const char* themeName, const QString& word, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    // Icon themes are not present on every system; without a matching icon the button shows the
    // word, so it is not left blank.
    if (icon.isNull()) {
        button->setText(word);
    } else {
        button->setIcon(icon);
    }
    button->setToolTip(word);
    button->setAccessibleName(word);
    return button;
}

// Escape in the rename field drops the typed name.
class RenameField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // A plain callback is enough here, and it saves this local class from needing a signal of its
    // own.
    std::function<void()> onEscape;

protected:
    // Returning without calling the base class leaves the event accepted, so Escape ends the
    // rename and does not travel on to the window around it. With no callback set, the key is
    // handled as usual.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

PresetsTab::PresetsTab(PresetsTabModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // Asks without blocking: open() returns at once and the answer arrives when the box finishes.
    // The box deletes itself on closing, and since the tab is the connection's context, no answer
    // is delivered after the tab is destroyed.
    m_confirm = [this](const QString& message, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete Preset"), message,
                                    QMessageBox::Cancel, window());
        QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this,
                [box, remove, answer](int) { answer(box->clickedButton() == remove); });
        box->open();
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    outer->addWidget(form);

    auto defaults =
        form->addSection(QStringLiteral("Default Preset"), PresetsTabModel::defaultPresetFooter());
    m_picker = new QComboBox(defaults.box);
    m_picker->setAccessibleName(QStringLiteral("New conversions use"));
    // The preset is passed by name, not by index, because the rows in the picker can change.
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_model.setSelectedPreset(m_picker->itemText(index)); });
    defaults.rows->addWidget(
        SettingsForm::labelledRow(QStringLiteral("New conversions use"), m_picker, defaults.box));

    auto builtIn = form->addSection(
        QStringLiteral("Built-in"),
        QStringLiteral("Built-in presets can't be edited. Duplicate one to make a version of your own."));
    m_builtInBox = builtIn.box;
    m_builtInRows = builtIn.rows;

    auto advanced =
        form->addSection(QStringLiteral("Advanced"),
                         QStringLiteral("Adds the Photo preset, which posterizes a photograph into flat "
                                        "regions. It makes large files and isn't meant for artwork."));
    m_advanced = new QCheckBox(QStringLiteral("Show advanced presets"), advanced.box);
    connect(m_advanced, &QCheckBox::toggled, this, [this](bool on) { m_model.setAdvancedMode(on); });
    advanced.rows->addWidget(m_advanced);

    auto user = form->addSection(
        QStringLiteral("Your Presets"),
        QStringLiteral("Saved from the preview inspector, or duplicated from any preset above."));
    m_userBox = user.box;
    m_userRows = user.rows;
    form->finish();

    // Rows are rebuilt after the signal that asked for it has returned: a
    // rename row may be the sender.
    connect(&m_model, &PresetsTabModel::changed, this,
            [this] { QMetaObject::invokeMethod(this, &PresetsTab::refresh, Qt::QueuedConnection); });
    refresh();
}

void PresetsTab::refresh() {
    {
        const QSignalBlocker block(m_picker);
        const QStringList rows = m_model.presetOptionRows();
        QStringList current;
        for (int i = 0; i < m_picker->count(); ++i) current << m_picker->itemText(i);
        // The items are replaced only when the list differs, so refreshes caused by other changes
        // leave them alone.
        if (current != rows) {
            m_picker->clear();
            m_picker->addItems(rows);
        }
        // When the selected preset is not among the rows, indexOf() gives -1 and the picker shows
        // no selection.
        m_picker->setCurrentIndex(rows.indexOf(m_model.selectedPreset()));
    }
    {
        // Without the blocker, setChecked() would emit toggled and call setAdvancedMode() from
        // within the refresh.
        const QSignalBlocker block(m_advanced);
        m_advanced->setChecked(m_model.advancedMode());
    }
    const auto builtIns = PresetManager::presets(m_model.advancedMode());
    QString signature;
    // One name per line, so a list that gains or loses a preset with advanced mode gives a
    // different string and the rows are rebuilt.
    for (const auto& preset : builtIns) signature += preset.name + u'\n';
    if (signature != m_builtInSignature) {
        m_builtInSignature = signature;
        // A layout item does not own its widget, so both are deleted. Deleting at once relies on
        // refresh() being queued: the button that caused the change has finished its signal by
        // then.
        while (QLayoutItem* item = m_builtInRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& preset : builtIns) {
            auto* duplicate = new QPushButton(QStringLiteral("Duplicate"), m_builtInBox);
            duplicate->setToolTip(QStringLiteral("Make an editable copy of ") + preset.name);
            // Name and settings are copied into the lambda, as the list of presets is local to
            // this function.
            connect(duplicate, &QPushButton::clicked, this,
                    [this, name = preset.name, settings = preset.settings] {
                        m_model.duplicatePreset(name, settings);
                    });
            auto* row = new QWidget(m_builtInBox);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 2, 0, 2);
            layout->addWidget(nameAndDetail(preset.name, preset.description, row), 1);
            layout->addWidget(duplicate, 0, Qt::AlignVCenter);
            m_builtInRows->addWidget(row);
        }
    }
    rebuildUserRows();
}

void PresetsTab::rebuildUserRows() {
    const QStringList names = m_model.sortedCustomPresetNames();
    // The signature holds the preset being renamed plus each name and summary, but not the draft
    // name. While Ink is being renamed to Inky it still starts with Ink, so typing does not
    // replace the field or lose its cursor.
    QString signature = m_model.renamingPreset().value_or(QString()) + u'\t';
    for (const QString& name : names)
        signature += name + u'\t' + PresetsTabModel::presetSummary(m_model.customSettings(name)) + u'\n';
    if (signature == m_userSignature) {
        // The draft may have become valid or invalid without a rebuild, so the Done button is the
        // one thing updated on this path.
        if (m_doneButton) m_doneButton->setEnabled(m_model.canCommitRename());
        return;
    }
    m_userSignature = signature;
    while (QLayoutItem* item = m_userRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The signature was stored before this early return, so the placeholder is not rebuilt on each
    // refresh either.
    if (names.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No presets of your own yet."), m_userBox);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_userRows->addWidget(none);
        return;
    }
    for (const QString& name : names) {
        auto* row = new QWidget(m_userBox);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        // With no rename in progress the optional is empty and equals no name, so each preset gets
        // its normal row.
        if (m_model.renamingPreset() == name) {
            auto* field = new RenameField(m_model.draftName(), row);
            field->setAccessibleName(QStringLiteral("Preset name"));
            field->setPlaceholderText(QStringLiteral("Preset name"));
            // This runs inside the field's own key handler; the queued refresh lets that handler
            // return before the field is deleted.
            field->onEscape = [this] { m_model.cancelRename(); };
            connect(field, &QLineEdit::textEdited, this,
                    [this](const QString& text) { m_model.setDraftName(text); });
            // Return calls the same model function as Done but does not pass through the button's
            // enabled state.
            connect(field, &QLineEdit::returnPressed, this, [this] { m_model.commitRename(); });
            auto* done = new QPushButton(QStringLiteral("Done"), row);
            done->setEnabled(m_model.canCommitRename());
            connect(done, &QPushButton::clicked, this, [this] { m_model.commitRename(); });
            layout->addWidget(field, 1);
            layout->addWidget(done);
            m_renameField = field;
            m_doneButton = done;
            field->setFocus();
            field->selectAll();
        } else {
            layout->addWidget(
                nameAndDetail(name, PresetsTabModel::presetSummary(m_model.customSettings(name)), row), 1);
            auto* rename = iconButton("document-edit", QStringLiteral("Rename"), row);
            connect(rename, &QToolButton::clicked, this, [this, name] { m_model.startRename(name); });
            auto* duplicate = iconButton("edit-copy", QStringLiteral("Duplicate"), row);
            // The settings are read at the moment of the click, not when the row was built.
            connect(duplicate, &QToolButton::clicked, this,
                    [this, name] { m_model.duplicatePreset(name, m_model.customSettings(name)); });
            auto* remove = iconButton("edit-delete", QStringLiteral("Delete"), row);
            connect(remove, &QToolButton::clicked, this, [this, name] {
                // The model notes the name first, because confirmDelete() and cancelDelete() take
                // none. Each answer from the box ends in exactly one of the two, and the callback
                // captures only the tab, so the row may be rebuilt while the question is open.
                m_model.askToDelete(name);
                m_confirm(PresetsTabModel::deleteMessage(name), [this](bool confirmed) {
                    if (confirmed) {
                        m_model.confirmDelete();
                    } else {
                        m_model.cancelDelete();
                    }
                });
            });
            layout->addSpacing(4);
            layout->addWidget(rename);
            layout->addWidget(duplicate);
            layout->addWidget(remove);
        }
        m_userRows->addWidget(row);
    }
}
