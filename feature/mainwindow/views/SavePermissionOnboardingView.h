#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class SavePermissionOnboardingModel;

// The sheet "Save Location Permission Needed": what automatic saving needs
// for the stored save location, a grant button and "Use Ask Each Time".
// However it closes without a grant, the model hears of it once.
class SavePermissionOnboardingView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 440;

    // Takes `model` (its parent becomes the sheet).
    explicit SavePermissionOnboardingView(SavePermissionOnboardingModel* model, QWidget* parent = nullptr);

    SavePermissionOnboardingModel& model() const { return *m_model; }
    QPushButton* askEachTimeButton() const { return m_ask; }
    QPushButton* primaryButton() const { return m_primary; }
    QLabel* headerLabel() const { return m_header; }
    QLabel* locationLabel() const { return m_location; }

private:
    void refreshGranting();

    SavePermissionOnboardingModel* m_model;
    QLabel* m_header = nullptr;
    QLabel* m_location = nullptr;
    QPushButton* m_ask = nullptr;
    QPushButton* m_primary = nullptr;
    QWidget* m_spinner = nullptr;
};
