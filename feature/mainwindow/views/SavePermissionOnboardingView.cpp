/*
 * Lays out a fixed-width sheet from the texts and rows its model supplies and turns its two
 * buttons into calls on that model. The layout is built once in the constructor; after that only
 * the granting state changes what is shown, through refreshGranting. Closing runs both ways: the
 * model ends the sheet through the callback given to setClose, and the dialog's finished signal
 * tells the model that the sheet is gone.
 */
#include "mainwindow/views/SavePermissionOnboardingView.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "mainwindow/SavePermissionOnboardingModel.h"
#include "mainwindow/views/ActionSymbols.h"
#include "mainwindow/views/SheetLayout.h"

using namespace Qt::StringLiterals;
using ActionSymbols::Symbol;

namespace {

// Has no default case, so a compiler that checks enum switches points here when the model gains a
// symbol. The return at the end serves values outside the enum.
Symbol symbolFor(SavePermissionOnboardingModel::Symbol symbol) {
    using S = SavePermissionOnboardingModel::Symbol;
    switch (symbol) {
        case S::folder:
            return Symbol::folder;
        case S::folderPerson:
            return Symbol::folderPerson;
        case S::docOnDoc:
            return Symbol::docOnDoc;
        case S::folderPlus:
            return Symbol::folderPlus;
        case S::checkmarkCircle:
            return Symbol::checkmarkCircle;
        case S::questionmarkCircle:
            return Symbol::questionmarkCircle;
    }
    return Symbol::folder;
}

// A small turning arc while a grant is under way.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        // A step of 30 degrees every 80 ms makes a full turn in 12 steps, a little under a second.
        // The modulo keeps the angle between 0 and 330.
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    // show() and hide() come through this virtual as well, also when called on a plain QWidget
    // pointer, so the timer runs only while the arc is meant to be seen.
    void setVisible(bool visible) override {
        QWidget::setVisible(visible);
        if (visible)
            m_timer.start();
        else
            m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ButtonText), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign
        // turns the arc clockwise. At m_angle 30 it starts at -480 and spans 4320, leaving a gap
        // of 90 degrees. The inset of 2 keeps the 1.6 wide pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QLabel* symbolLabel(Symbol symbol, const QColor& color, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ActionSymbols::icon(symbol, color, side).pixmap(side, side));
    return label;
}

}  // namespace

SavePermissionOnboardingView::SavePermissionOnboardingView(SavePermissionOnboardingModel* model,
                                                           QWidget* parent)
    : QDialog(parent), m_model(model) {
    // The sheet owns the model from here on, so m_model stays valid for the sheet's whole life and
    // the callback below does not outlive the sheet.
    m_model->setParent(this);
    m_model->setClose([this] {
        // On a sheet that is already closed this does nothing; finished would otherwise be emitted
        // a second time.
        if (isVisible()) QDialog::done(QDialog::Accepted);
    });
    setObjectName(u"SavePermissionOnboarding"_s);
    setWindowTitle(SavePermissionOnboardingModel::title);
    setFixedWidth(sheetWidth);
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    QVBoxLayout* sheet = SheetLayout::column(this);

    auto* content = new QVBoxLayout;
    // The 20 on either side is the 40 taken off for the title block: 440 - 40 leaves 400 for its
    // text.
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);
    m_header = new QLabel(m_model->header(), this);
    m_header->setObjectName(u"Header"_s);
    content->addLayout(SheetLayout::titleBlock(
        this, ActionSymbols::icon(Symbol::folderQuestionmark, palette().color(QPalette::Highlight), 34),
        SavePermissionOnboardingModel::title, m_header, sheetWidth - 40));

    auto* box = new QGroupBox(this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 8, 10, 8);
    boxRow->setSpacing(6);
    boxRow->addWidget(
        symbolLabel(symbolFor(m_model->locationSymbol()), palette().color(QPalette::WindowText), 16, box));
    boxRow->addWidget(new QLabel(SavePermissionOnboardingModel::locationLabel, box));
    boxRow->addStretch(1);
    m_location = new QLabel(m_model->locationText(), box);
    m_location->setObjectName(u"LocationText"_s);
    m_location->setWordWrap(true);
    m_location->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    boxRow->addWidget(m_location, 1);
    content->addWidget(box);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const auto& row : m_model->rows()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // Top alignment keeps the symbol beside the first line when the text wraps.
        line->addWidget(symbolLabel(symbolFor(row.symbol), secondary, 16, this), 0, Qt::AlignTop);
        auto* text = new QLabel(row.text, this);
        text->setWordWrap(true);
        text->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(text, 1);
        rows->addLayout(line);
    }
    content->addLayout(rows);
    sheet->addLayout(content);

    sheet->addWidget(SheetLayout::divider(this));

    QHBoxLayout* buttons = SheetLayout::buttonRow();
    m_ask = new QPushButton(SavePermissionOnboardingModel::askEachTimeTitle, this);
    m_ask->setObjectName(u"UseAskEachTime"_s);
    m_ask->setToolTip(SavePermissionOnboardingModel::askEachTimeHelp);
    // Push buttons in a dialog are auto-default and would take over Return once focused; turning
    // it off leaves Return to the grant button.
    m_ask->setAutoDefault(false);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(u"Grant"_s);
    m_primary->setDefault(true);
    m_spinner = new Spinner(this);
    // A child that is not hidden explicitly would appear together with the sheet. Space for it is
    // taken in the button row only once it is shown.
    m_spinner->hide();
    m_primary->setText(m_model->primaryTitle());
    buttons->addWidget(m_ask);
    buttons->addStretch(1);
    buttons->addWidget(m_spinner);
    buttons->addWidget(m_primary);
    sheet->addLayout(buttons);

    connect(m_ask, &QPushButton::clicked, this, [this] {
        // The model hears of the choice before reject() emits finished, so disappeared() comes
        // after the answer.
        m_model->askEachTime();
        reject();
    });
    // The sheet stays open during the grant; closing it is left to the callback set above.
    connect(m_primary, &QPushButton::clicked, m_model, &SavePermissionOnboardingModel::grant);
    connect(m_model, &SavePermissionOnboardingModel::grantingChanged, this,
            &SavePermissionOnboardingView::refreshGranting);
    // finished is emitted whether the sheet was accepted or rejected, so disappeared() also runs
    // after the model has closed the sheet itself.
    connect(this, &QDialog::finished, m_model, &SavePermissionOnboardingModel::disappeared);
    m_primary->setFocus();
}

// Disabling the button keeps a second click from starting another grant while one is under way.
// "Use Ask Each Time" stays enabled, so the user can still leave.
void SavePermissionOnboardingView::refreshGranting() {
    const bool granting = m_model->isGrantingPermission();
    m_primary->setEnabled(!granting);
    m_spinner->setVisible(granting);
}
