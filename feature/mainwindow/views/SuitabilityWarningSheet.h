#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QPushButton;
class QScrollArea;
class SuitabilityWarningSheetModel;

// The sheet that lists images graded poor before the batch starts. Escape
// and the window's close button answer "Skip These", so the batch is never
// left held.
class SuitabilityWarningSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;

    // Takes `model` (its parent becomes the sheet).
    explicit SuitabilityWarningSheet(SuitabilityWarningSheetModel* model, QWidget* parent = nullptr);

    SuitabilityWarningSheetModel& model() const { return *m_model; }
    QCheckBox* stopWarningBox() const { return m_stopWarning; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* convertButton() const { return m_convert; }
    QScrollArea* listArea() const { return m_list; }

public slots:
    void reject() override;

private:
    // One row per image the model lists now.
    void fillList();

    SuitabilityWarningSheetModel* m_model;
    QFrame* m_frame = nullptr;
    QCheckBox* m_stopWarning = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_convert = nullptr;
    QScrollArea* m_list = nullptr;
};
