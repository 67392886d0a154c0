/*
 * Lays out a dialog of fixed width with a header, a box of changing rows and a row of buttons, all
 * driven by the model. Clicks go to the model's slots; the model answers with changed, which runs
 * refresh(), or with closeRequested, which ends the dialog. refresh() sets the state of the
 * buttons and calls fillBox(), which replaces the rows when the kind of box differs and then has
 * fitHeight() adapt the window.
 */
#include "shell/views/InstallLocationNotice.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/InstallLocationNoticeModel.h"
#include "shell/PL.h"
#include "shell/views/Icons.h"

namespace {

// Builds one line of the box, a small icon beside wrapping text. The widget is returned without a
// parent; the layout it is added to hands it to the box, which then owns it.
QWidget* row(const QIcon& icon, const QString& text, bool secondary) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* glyph = new QLabel;
    glyph->setPixmap(icon.pixmap(18, 18));
    glyph->setAlignment(Qt::AlignTop);
    // Long paths may wrap after each folder.
    auto* label = new QLabel(QString(text).replace(u'/', QStringLiteral("/\u200B")));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(glyph);
    layout->addWidget(label, 1);
    return widget;
}

}  // namespace

InstallLocationNotice::InstallLocationNotice(InstallLocationNoticeModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setWindowTitle(InstallLocationNoticeModel::title());
    setWindowModality(Qt::WindowModal);
    // fitHeight() relies on this width staying put: it changes only the height.
    setFixedWidth(440);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    auto* symbol = new QLabel;
    // Passing a valid tint makes icon() paint the symbol in the highlight colour instead of asking
    // the theme.
    symbol->setPixmap(
        Icons::icon(Icons::Symbol::downloadToApps, palette().color(QPalette::Highlight)).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(InstallLocationNoticeModel::title());
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* explanation = new QLabel(m_model.explanation());
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addWidget(explanation);
    content->addLayout(header);
    // The box and its layout live as long as the dialog; fillBox() swaps only the rows inside.
    m_box = new QGroupBox;
    m_boxLayout = new QVBoxLayout(m_box);
    m_boxLayout->setContentsMargins(12, 12, 12, 12);
    m_boxLayout->setSpacing(8);
    content->addWidget(m_box);
    root->addLayout(content);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    m_stopReminding = new QCheckBox(tr("Don't remind me again"));
    m_stopReminding->setToolTip(
        tr("Stop showing this, even while Plumet runs from a temporary location. You can "
           "turn it back on in Settings."));
    connect(m_stopReminding, &QCheckBox::toggled, &m_model, &InstallLocationNoticeModel::setStopReminding);
    m_runFromHere = new QPushButton(tr("Run From Here"));
    m_runFromHere->setToolTip(
        tr("Carry on without moving \u2014 you'll keep being asked for folder permissions"));
    // Push buttons in a dialog are auto-default, so without this Return would press this button
    // whenever it has the focus.
    m_runFromHere->setAutoDefault(false);
    connect(m_runFromHere, &QPushButton::clicked, &m_model, &InstallLocationNoticeModel::runFromHere);
    buttons->addWidget(m_stopReminding);
    buttons->addStretch();
    buttons->addWidget(m_runFromHere);
    // Without a possible move, the spinner and the move button are not created. Both pointers then
    // stay null, moveButton() returns null, and refresh() has to test them.
    if (m_model.canRelocate()) {
        m_spinner = new QProgressBar;
        // An empty range from 0 to 0 turns the progress bar into a busy indicator without a
        // percentage.
        m_spinner->setRange(0, 0);
        m_spinner->setTextVisible(false);
        m_spinner->setFixedSize(16, 16);
        m_move = new QPushButton(tr("Move and Reopen"));
        m_move->setDefault(true);
        connect(m_move, &QPushButton::clicked, &m_model, &InstallLocationNoticeModel::moveAndReopen);
        buttons->addWidget(m_spinner);
        buttons->addWidget(m_move);
    }
    root->addLayout(buttons);

    connect(&m_model, &InstallLocationNoticeModel::changed, this, &InstallLocationNotice::refresh);
    // reject() is overridden to call the model, so the dialog ends through done(), which does not
    // pass through that override.
    connect(&m_model, &InstallLocationNoticeModel::closeRequested, this, [this] { done(QDialog::Rejected); });
    // Must come after the widgets are created, since refresh() uses the check box, the first
    // button and the box layout without null checks.
    refresh();
}

// The base class is not called, so the dialog stays open until the model emits closeRequested.
void InstallLocationNotice::reject() {
    // Escape and the close button are "Run From Here".
    m_model.runFromHere();
}

// Runs at construction and on each change of the model. While a move is under way the controls are
// disabled and the spinner shows.
void InstallLocationNotice::refresh() {
    const bool moving = m_model.isMoving();
    m_stopReminding->setEnabled(!moving);
    m_runFromHere->setEnabled(!moving);
    if (m_move) m_move->setEnabled(!moving);
    if (m_spinner) m_spinner->setVisible(moving);
    fillBox();
}

void InstallLocationNotice::fillBox() {
    const int box = static_cast<int>(m_model.box());
    // A change that leaves the kind of box alone, such as the start of a move with the same box,
    // does not rebuild the rows. The initial -1 stands for nothing shown yet.
    if (box == m_shownBox) return;
    m_shownBox = box;
    // takeAt() only detaches an item; the widget is still a child of the box and would stay
    // visible there. The widget has to be deleted before the item that leads to it.
    while (QLayoutItem* item = m_boxLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addSteps = [this] {
        const QStringList steps = InstallLocationNoticeModel::steps();
        // The loop indexes this array by step number, so steps() may return at most three entries.
        const Icons::Symbol numbers[] = {Icons::Symbol::step1, Icons::Symbol::step2, Icons::Symbol::step3};
        for (int i = 0; i < steps.size(); ++i)
            m_boxLayout->addWidget(row(Icons::drawn(numbers[i], palette().color(QPalette::PlaceholderText)),
                                       steps.at(i), false));
    };
    switch (m_model.box()) {
        case InstallLocationNoticeModel::Box::failure: {
            // A missing failure text gives a row with the warning sign and no words.
            m_boxLayout->addWidget(row(Icons::drawn(Icons::Symbol::warning, PL::statusWarning(palette())),
                                       m_model.failure().value_or(QString()), false));
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            m_boxLayout->addWidget(line);
            addSteps();
            break;
        }
        case InstallLocationNoticeModel::Box::move: {
            // Needs at least two entries: the first goes beside the folder, the second beside the
            // check mark.
            const QStringList rows = m_model.moveRows();
            const QColor secondary = palette().color(QPalette::PlaceholderText);
            m_boxLayout->addWidget(row(Icons::icon(Icons::Symbol::folder, secondary), rows.at(0), true));
            m_boxLayout->addWidget(
                row(Icons::icon(Icons::Symbol::checkmarkCircle, secondary), rows.at(1), true));
            break;
        }
        case InstallLocationNoticeModel::Box::steps:
            addSteps();
            break;
    }
    fitHeight();
    // Again once the new rows are polished.
    QTimer::singleShot(0, this, &InstallLocationNotice::fitHeight);
}

// Called twice per refill, at once and from the event loop, because the first result may rest on
// label sizes that are not final yet.
void InstallLocationNotice::fitHeight() {
    // Wrapped labels need the height for the fixed width.
    layout()->activate();
    // The plain size hint does not take the actual width into account, so it serves only when no
    // item in the layout has a height that depends on it.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    resize(width(), height);
}
