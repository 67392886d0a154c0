#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class ExportCoordinator;
class QLabel;
class QProgressBar;
class QPushButton;

// The sheet that follows a batch export: title, progress bar, the file now
// being exported with its count, and Cancel. It has no close button;
// Escape and Cancel only ask the export to stop, and the sheet goes away by
// itself once the export has ended.
class ExportProgressSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    explicit ExportProgressSheet(ExportCoordinator& coordinator, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QProgressBar* progressBar() const { return m_bar; }

    // Shows the sheet on `window` while `coordinator` exports, and its
    // "Export Failed" alert once the sheet has gone. `present` shows a
    // sheet (default: open it window-modal on `window`).
    static void follow(ExportCoordinator& coordinator, QWidget* window,
                       std::function<void(QDialog*)> present = {});

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    ExportCoordinator& m_coordinator;
    QLabel* m_title = nullptr;
    QProgressBar* m_bar = nullptr;
    QWidget* m_row = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_cancel = nullptr;
};
