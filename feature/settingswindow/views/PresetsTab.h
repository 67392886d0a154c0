#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class PresetsTabModel;
class QCheckBox;
class QComboBox;
class QVBoxLayout;

// The Presets tab: default preset picker, built-in presets, the advanced
// switch and the user's presets with rename, duplicate and delete.
class PresetsTab final : public QWidget {
    Q_OBJECT

public:
    // Asks to confirm a delete ("Delete Preset", the message); answers
    // through the callback. The default is a window-modal message box.
    using Confirm = std::function<void(const QString& message, std::function<void(bool)> answer)>;

    explicit PresetsTab(PresetsTabModel& model, QWidget* parent = nullptr);
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    QLineEdit* renameField() const { return m_renameField; }

private:
    void refresh();
    void rebuildUserRows();

    PresetsTabModel& m_model;
    Confirm m_confirm;
    QComboBox* m_picker = nullptr;
    QWidget* m_builtInBox = nullptr;
    QVBoxLayout* m_builtInRows = nullptr;
    QCheckBox* m_advanced = nullptr;
    QWidget* m_userBox = nullptr;
    QVBoxLayout* m_userRows = nullptr;
    QPointer<QLineEdit> m_renameField;
    QPointer<QPushButton> m_doneButton;
    QString m_builtInSignature;
    QString m_userSignature;
};
