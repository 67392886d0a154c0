#pragma once

#include <QDialog>

class InstallLocationNoticeModel;
class QCheckBox;
class QGroupBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The window-modal notice that Plumet does not run from an Applications
// folder: 440 wide; Escape is "Run From Here", Return "Move and Reopen".
// Shows the model and forwards the buttons to it.
class InstallLocationNotice final : public QDialog {
    Q_OBJECT

public:
    InstallLocationNotice(InstallLocationNoticeModel& model, QWidget* parent = nullptr);

    QPushButton* runFromHereButton() const { return m_runFromHere; }
    QPushButton* moveButton() const { return m_move; }
    QCheckBox* stopRemindingBox() const { return m_stopReminding; }

public slots:
    void reject() override;

private:
    void refresh();
    void fillBox();
    void fitHeight();

    InstallLocationNoticeModel& m_model;
    QGroupBox* m_box = nullptr;
    QVBoxLayout* m_boxLayout = nullptr;
    QCheckBox* m_stopReminding = nullptr;
    QPushButton* m_runFromHere = nullptr;
    QPushButton* m_move = nullptr;
    QProgressBar* m_spinner = nullptr;
    int m_shownBox = -1;
};
