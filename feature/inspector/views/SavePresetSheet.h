#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class TraceInspector;

// The window-modal sheet that keeps the inspector's settings as a preset of
// the user's own. Edits the model's name and forwards Save and Cancel.
class SavePresetSheet final : public QDialog {
    Q_OBJECT

public:
    SavePresetSheet(TraceInspector& model, QWidget* parent);

    // Shows the model's name, check and error.
    void refresh();

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }

private:
    TraceInspector& m_model;
    QLineEdit* m_name;
    QLabel* m_error;
    QPushButton* m_save;
};
