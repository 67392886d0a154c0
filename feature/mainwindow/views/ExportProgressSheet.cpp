/*
 * Shows a running export in a dialog and its failure in an alert, both driven by the coordinator's
 * signals. follow() makes a sheet when progress first appears, and refresh() copies each later
 * progress into it and closes it once the progress is empty. Cancel and Escape lead to reject(),
 * which only asks the coordinator to stop, so the closing still comes through refresh(). A failure
 * that arrives while the sheet is visible waits for the sheet's finished signal.
 */
#include "mainwindow/views/ExportProgressSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "batch/ExportCoordinator.h"
#include "mainwindow/ExportPanelModel.h"
#include "mainwindow/views/SheetLayout.h"

using namespace Qt::StringLiterals;

namespace {

// Cuts its text in the middle to fit its width, so a long file name keeps its start and its
// extension. The full text is stored apart, because the shown text has lost characters that a
// wider label needs back.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        m_full = text;
        updateText();
    }
    // A plain label asks for the width of its text. The small minimum lets the layout squeeze a
    // long name instead of widening the row.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateText();
    }

private:
    // Widths below 20 count as 20, the same floor as in the minimum size hint.
    void updateText() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(20, width()))); }
    QString m_full;
};

}  // namespace

ExportProgressSheet::ExportProgressSheet(ExportCoordinator& coordinator, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_coordinator(coordinator) {
    setObjectName(u"ExportProgressSheet"_s);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The layout fixes the dialog to its size hint, so the height follows the rows that are
    // visible.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_title = new QLabel(this);
    m_title->setObjectName(u"Title"_s);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    // The sheet's width less the two side margins: 420 - 40 = 380. This also holds the layout's
    // hint at the full width.
    m_bar->setFixedWidth(sheetWidth - 40);
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = new MiddleElidedLabel(m_row);
    m_name = name;
    m_name->setObjectName(u"CurrentName"_s);
    m_name->setForegroundRole(QPalette::PlaceholderText);
    m_count = new QLabel(m_row);
    m_count->setObjectName(u"Count"_s);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_name, 1);
    row->addWidget(m_count);
    column->addWidget(m_title);
    column->addWidget(m_bar);
    column->addWidget(m_row);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Keeps Return from pressing Cancel by way of the dialog's automatic default button.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ExportProgressSheet::reject);
    connect(&m_coordinator, &ExportCoordinator::progressChanged, this, &ExportProgressSheet::refresh);
    refresh();
}

// Also runs from the constructor, before the sheet is visible. An empty progress then only hides
// the rows, and showEvent() does the closing later.
void ExportProgressSheet::refresh() {
    const auto& progress = m_coordinator.progress();
    const bool shown = progress.has_value();
    m_title->setVisible(shown);
    m_bar->setVisible(shown);
    m_row->setVisible(shown);
    if (!progress) {
        // The export has ended: the sheet goes with it.
        if (isVisible()) QDialog::done(QDialog::Accepted);
        return;
    }
    setWindowTitle(ExportPanelModel::exportProgressTitle(progress->profile, progress->total));
    m_title->setText(windowTitle());
    // The bar counts in thousandths: a fraction of 0.4567 becomes 457.
    m_bar->setValue(int(std::lround(progress->fraction() * 1000)));
    // The cast holds because the constructor puts nothing but a MiddleElidedLabel in m_name. The
    // header can only name QLabel, as the class is local to this source.
    static_cast<MiddleElidedLabel*>(m_name)->setFullText(progress->currentName);
    m_count->setText(ExportPanelModel::progressCountText(progress->completed, progress->total));
}

void ExportProgressSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shown late (after another sheet) for an export that has already ended.
    if (!m_coordinator.progress())
        QMetaObject::invokeMethod(
            this, [this] { QDialog::done(QDialog::Accepted); }, Qt::QueuedConnection);
}

void ExportProgressSheet::closeEvent(QCloseEvent* event) {
    // Only a window close (quitting the application, the window manager)
    // gets here: refusing it would cancel the quit. Stop the export and go.
    m_coordinator.cancel();
    // QDialog::closeEvent is left out on purpose: it calls reject(), which here leaves the dialog
    // visible, and would then ignore the event.
    event->accept();
}

void ExportProgressSheet::reject() {
    // Only asks; the sheet closes when the export has stopped.
    m_coordinator.cancel();
}

void ExportProgressSheet::follow(ExportCoordinator& coordinator, QWidget* window,
                                 std::function<void(QDialog*)> present) {
    // Shared by the handlers below, so that they agree on whether a sheet exists. The QPointer
    // empties itself if the window deletes the sheet first.
    auto sheet = std::make_shared<QPointer<ExportProgressSheet>>();
    const auto showFailure = [&coordinator, window, present] {
        // The message is read when the alert is due, not when the signal came, so one cleared in
        // the meantime shows nothing.
        if (!coordinator.failureMessage()) return;
        auto* box =
            new QMessageBox(QMessageBox::Warning, u"Export Failed"_s,
                            SheetLayout::breakable(*coordinator.failureMessage()), QMessageBox::Ok, window);
        box->setObjectName(u"ExportFailedAlert"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (window) box->setWindowModality(Qt::WindowModal);
        // "OK" and any other way out clear the message.
        QObject::connect(box, &QDialog::finished, &coordinator,
                         [&coordinator] { coordinator.setFailureMessage(std::nullopt); });
        // In turn with the window's other sheets.
        if (present)
            present(box);
        else
            box->open();
    };
    // The handlers hold the plain window pointer. With the window as context they are disconnected
    // when it is destroyed; without a window they last as long as the coordinator.
    QObject* context = window ? static_cast<QObject*>(window) : static_cast<QObject*>(&coordinator);
    const auto failureWhenFree = [sheet, showFailure, context] {
        if (*sheet && (*sheet)->isVisible()) {
            // After the sheet has gone (the sheet itself is deleted on close).
            QObject::connect(*sheet, &QDialog::finished, context, showFailure, Qt::QueuedConnection);
            return;
        }
        showFailure();
    };
    QObject::connect(&coordinator, &ExportCoordinator::progressChanged, context,
                     [&coordinator, window, sheet, present] {
                         // Progress changes many times during an export, but only the first change
                         // makes a sheet. The empty progress at the end makes none.
                         if (!coordinator.progress() || *sheet) return;
                         auto* made = new ExportProgressSheet(coordinator, window);
                         *sheet = made;
                         // Cleared on finishing, since deletion comes later: an export that starts
                         // in between still gets a sheet of its own.
                         QObject::connect(made, &QDialog::finished, made, [sheet] { *sheet = nullptr; });
                         // A presenter must see to modality and deletion on close itself, as the
                         // lines below are skipped.
                         if (present) {
                             present(made);
                             return;
                         }
                         made->setAttribute(Qt::WA_DeleteOnClose);
                         if (window) made->setWindowModality(Qt::WindowModal);
                         made->open();
                     });
    QObject::connect(&coordinator, &ExportCoordinator::failureMessageChanged, context, failureWhenFree);
}
