/*
 * Shows the images that the model lists as poor and passes one answer, skip or convert anyway,
 * back to it. The buttons close nothing themselves: they call answer(), and the sheet ends through
 * the callback given to setClose. When the tasks change, fillList builds the whole list again,
 * while a row already shown follows its task's thumbnail and reason through signals. The sheet
 * owns the model.
 */
#include "mainwindow/views/SuitabilityWarningSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mainwindow/SuitabilityWarningSheetModel.h"
#include "mainwindow/views/ActionSymbols.h"
#include "mainwindow/views/SheetLayout.h"
#include "shell/PL.h"
#include "shell/views/Checkerboard.h"

using namespace Qt::StringLiterals;

namespace {

QFont scaled(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// A 36 × 36 thumbnail with rounded corners: the image on a checkerboard, or
// the photo symbol on a faint fill while there is none.
class Thumbnail final : public QWidget {
public:
    explicit Thumbnail(ProcessingTaskPtr task, QWidget* parent) : QWidget(parent), m_task(std::move(task)) {
        setFixedSize(36, 36);
        connect(m_task.data(), &ProcessingTask::thumbnailImageChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        // Everything painted after this, the checkerboard included, is cut to the rounded corners.
        p.setClipPath(clip);
        const QColor ink = palette().color(QPalette::WindowText);
        if (const auto image = m_task->thumbnailImage(); image && !image->isNull()) {
            Checkerboard::paint(p, QRectF(rect()), CheckeredSquare, ink);
            // Fits the whole image into the square and centres it: 400 × 200 becomes 36 × 18 at
            // (0, 9), with the checkerboard showing above and below.
            const QSize size = image->size().scaled(this->size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *image);
            return;
        }
        QColor fill = ink;
        fill.setAlphaF(0.04);
        p.fillRect(rect(), fill);
        ActionSymbols::paint(p, ActionSymbols::Symbol::photo, QRectF(10, 10, 16, 16),
                             palette().color(QPalette::PlaceholderText));
    }

private:
    static constexpr double CheckeredSquare = 6;
    ProcessingTaskPtr m_task;
};

// The rounded, faintly filled frame behind the list.
class ListFrame final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        QColor fill = ink;
        fill.setAlphaF(0.04);
        QColor stroke = ink;
        stroke.setAlphaF(0.07);
        // Half a pixel inwards puts the one-wide stroke on pixel centres, so it is sharp and not
        // cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(stroke, 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
    }
};

// Shortens its text to the width it gets. The full text is kept apart, since QLabel holds only the
// shortened one and could not grow back from it.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        updateText();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateText();
    }
    // Without this the label's minimum would be the width of its current text, and the layout
    // could not make it any narrower.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

private:
    // Cutting in the middle keeps both the start of a file name and its extension. The floor of 20
    // covers a label that has next to no width yet.
    void updateText() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(20, width()))); }
    QString m_full;
};

QWidget* taskRow(const ProcessingTaskPtr& task, bool last, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    line->addWidget(new Thumbnail(task, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(row);
    name->setFullText(task->fileName());
    auto* reason = new QLabel(SuitabilityWarningSheetModel::reason(*task), row);
    reason->setWordWrap(true);
    reason->setFont(scaled(row->font(), 0.85));
    reason->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(name);
    texts->addWidget(reason);
    line->addLayout(texts, 1);
    column->addLayout(line);
    row->setAccessibleName(task->fileName() + u", "_s + reason->text());
    // `reason` is the context object: when fillList deletes the row the connection ends with the
    // label, so a later change of the task does not touch a deleted widget.
    QObject::connect(task.data(), &ProcessingTask::suitabilityChanged, reason,
                     [reason, task] { reason->setText(SuitabilityWarningSheetModel::reason(*task)); });
    if (!last) column->addWidget(SheetLayout::divider(row));
    return row;
}

}  // namespace

SuitabilityWarningSheet::SuitabilityWarningSheet(SuitabilityWarningSheetModel* model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    // Ownership passes to the sheet, so the model and the callback below go when the sheet does.
    m_model->setParent(this);
    // The call can come from the model, a child of this sheet. deleteLater() lets it return before
    // both are destroyed.
    m_model->setClose([this] {
        if (isVisible())
            QDialog::done(QDialog::Accepted);
        else
            deleteLater();  // answered before its turn came: never shown
    });
    setObjectName(u"SuitabilityWarningSheet"_s);
    setWindowTitle(m_model->title());
    setFixedWidth(sheetWidth);
    QVBoxLayout* sheet = SheetLayout::column(this);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(16);
    header->addLayout(SheetLayout::titleBlock(
        this, ActionSymbols::icon(ActionSymbols::Symbol::warningTriangle, PL::warningColor(palette()), 34),
        m_model->title(), new QLabel(SuitabilityWarningSheetModel::explanation, this), sheetWidth - 40));

    auto* frame = new ListFrame(this);
    m_frame = frame;
    auto* frameLayout = new QVBoxLayout(frame);
    // The margin of 1 leaves the stroke that ListFrame paints uncovered.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_list = new QScrollArea(frame);
    m_list->setObjectName(u"PoorImages"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An opaque viewport would hide the frame's faint fill; the rows widget in fillList stays
    // unfilled for the same reason.
    m_list->viewport()->setAutoFillBackground(false);
    frameLayout->addWidget(m_list);
    frame->setFixedWidth(sheetWidth - 40);
    // Needs both m_list and m_frame, so it comes after they are made.
    fillList();
    connect(m_model, &SuitabilityWarningSheetModel::tasksChanged, this, [this] {
        fillList();
        setWindowTitle(m_model->title());
        // titleBlock does not hand out its title label, so it is found by the object name given
        // there.
        if (auto* title = findChild<QLabel*>(u"Title"_s)) title->setText(m_model->title());
        adjustSize();
    });
    header->addWidget(frame);
    sheet->addLayout(header);

    sheet->addWidget(SheetLayout::divider(this));

    QHBoxLayout* footer = SheetLayout::buttonRow();
    m_stopWarning = new QCheckBox(SuitabilityWarningSheetModel::stopWarningTitle, this);
    m_stopWarning->setToolTip(SuitabilityWarningSheetModel::stopWarningHelp);
    m_skip = new QPushButton(SuitabilityWarningSheetModel::skipTitle, this);
    m_skip->setToolTip(SuitabilityWarningSheetModel::skipHelp);
    // Return must mean the default button below, even while this one has the focus.
    m_skip->setAutoDefault(false);
    m_convert = new QPushButton(SuitabilityWarningSheetModel::convertTitle, this);
    m_convert->setToolTip(SuitabilityWarningSheetModel::convertHelp);
    m_convert->setDefault(true);
    footer->addWidget(m_stopWarning);
    footer->addStretch(1);
    footer->addWidget(m_skip);
    footer->addWidget(m_convert);
    sheet->addLayout(footer);

    // Passed on at each toggle, so the model already knows the choice when an answer arrives.
    connect(m_stopWarning, &QCheckBox::toggled, m_model, &SuitabilityWarningSheetModel::setStopWarning);
    connect(m_skip, &QPushButton::clicked, this,
            [this] { m_model->answer(SuitabilityWarningSheetModel::Answer::skip); });
    connect(m_convert, &QPushButton::clicked, this,
            [this] { m_model->answer(SuitabilityWarningSheetModel::Answer::convertAnyway); });
    m_convert->setFocus();
}

// Builds a new rows widget, swaps it in and fits the frame's height to it. With no tasks the loop
// does not run, so last() is not called on an empty list.
void SuitabilityWarningSheet::fillList() {
    auto* rows = new QWidget(m_list);
    rows->setAutoFillBackground(false);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(4, 4, 4, 4);
    rowsLayout->setSpacing(0);
    const auto& tasks = m_model->tasks();
    for (qsizetype i = 0; i < tasks.size(); ++i)
        rowsLayout->addWidget(taskRow(tasks[i], tasks[i]->id() == tasks.last()->id(), rows));
    // Keeps the rows together at the top when the list is taller than they are.
    rowsLayout->addStretch(1);
    // takeWidget() hands the old rows back to the caller, who must delete them. On the first call
    // it returns null, and deleting that does nothing.
    delete m_list->takeWidget();
    m_list->setWidget(rows);
    // The frame's width less its margin of 1 on either side. It has to be fixed before the height
    // is asked for, because the reasons wrap to it.
    rows->setFixedWidth(sheetWidth - 40 - 2);
    rows->adjustSize();
    const int wanted = rows->sizeHint().height() + 2;
    // With a maximum of 300, rows wanting 122 give the frame a height from 122 to 300; rows
    // wanting 500 pin it at 300 and the list scrolls.
    m_frame->setMinimumHeight(std::min(wanted, m_model->listMaxHeight()));
    m_frame->setMaximumHeight(m_model->listMaxHeight());
}

void SuitabilityWarningSheet::reject() {
    // Escape and the close button: the batch must not stay held.
    m_model->answer(SuitabilityWarningSheetModel::Answer::skip);
    // The answer may already have closed the sheet through the callback; then it is no longer
    // visible and finished is not emitted twice.
    if (isVisible()) QDialog::done(QDialog::Rejected);
}
