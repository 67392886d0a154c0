/*
 * Switches between a busy page, an error page and a scrolling list of releases, following the
 * state of a ChangelogViewModel. A show event asks the model to load; its stateChanged signal
 * leads to showState(), which fills and selects the page. A loaded feed gets a fresh list widget
 * with a first batch of releases, and the scroll bar's signals add further batches through
 * appendReleasesNearEnd(). m_list, m_column and m_shownReleases describe the current list and are
 * reset together in buildReleaseList().
 */
#include "KilnChangelog/views/ChangelogView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include "KilnApps/views/KilnSymbols.h"
#include "KilnChangelog/ChangelogViewModel.h"
#include "shell/LinkOpener.h"

using namespace Qt::StringLiterals;

namespace {

QColor secondaryColor(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// Neutral leaves the switch and takes the translucent text colour; the other tones are fixed
// colours that do not follow the palette.
QColor toneColor(ChangelogViewModel::Tone tone, const QWidget* widget) {
    switch (tone) {
        case ChangelogViewModel::Tone::New:
            return QColor(0x28, 0xA7, 0x45);
        case ChangelogViewModel::Tone::Improved:
            return QColor(0x1E, 0x6F, 0xE0);
        case ChangelogViewModel::Tone::Fixed:
            return QColor(0xE0, 0x7A, 0x10);
        case ChangelogViewModel::Tone::Neutral:
            break;
    }
    return secondaryColor(widget);
}

// The colour's own opacity is multiplied in, so a translucent colour gets fainter still: the
// neutral badge's 0.16 over 0.6 comes out as 0.096. QString::number() writes a dot whatever the
// locale, as a style sheet needs.
QString rgba(QColor color, qreal alpha) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(alpha * color.alphaF(), 'f', 3));
}

QFont scaledFont(const QWidget* widget, qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// A capsule label: text in `color` on `color` at `opacity`.
QLabel* badge(const QString& text, const QColor& color, qreal opacity, int horizontalPadding,
              QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(scaledFont(parent, 0.85, QFont::DemiBold));
    // Half the label's height, where 4 is the 2px padding above and below: a font height of 16
    // gives a radius of 10. It has to change along with that padding, and the font must be set
    // before its metrics are read.
    const int radius = (label->fontMetrics().height() + 4) / 2;
    label->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: %3px; padding: 2px %4px; }"_s
                             .arg(rgba(color, 1.0), rgba(color, opacity))
                             .arg(radius)
                             .arg(horizontalPadding));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The small round bullet before each item, on the first line of its text.
class Bullet final : public QWidget {
public:
    explicit Bullet(int lineHeight, QWidget* parent) : QWidget(parent) { setFixedSize(4, lineHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Centred in the given height: at 18 the dot spans 7 to 11.
        painter.drawEllipse(QRectF(0, height() / 2.0 - 2, 4, 4));
    }
};

// The height of the first line of a rich-text label, inline code included,
// so that the bullet sits on it.
int firstLineHeight(const QLabel* label) {
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    // Wide enough that ordinary text does not wrap, since the label has no final width yet.
    document.setTextWidth(10'000);
    const QTextLayout* layout = document.firstBlock().layout();
    if (!layout || layout->lineCount() == 0) return label->fontMetrics().height();
    return qRound(layout->lineAt(0).height());
}

}  // namespace

ChangelogView::ChangelogView(const QUrl& feedURL, QWidget* parent)
    : QStackedWidget(parent), m_model(new ChangelogViewModel(feedURL, this)) {
    // Loading: a busy bar in the middle of the whole area.
    m_busy = new QWidget(this);
    auto* busyLayout = new QVBoxLayout(m_busy);
    auto* spinner = new QProgressBar(m_busy);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner->setAccessibleName(tr("Loading"));
    busyLayout->addStretch();
    busyLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    busyLayout->addStretch();

    // Failed: symbol, heading, the error's text and "Try Again".
    m_failed = new QWidget(this);
    auto* failedLayout = new QVBoxLayout(m_failed);
    failedLayout->setContentsMargins(32, 32, 32, 32);
    failedLayout->setSpacing(12);
    auto* symbol = new QLabel(m_failed);
    symbol->setPixmap(KilnSymbols::networkError(secondaryColor(this)).pixmap(44, 44));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* heading = new QLabel(tr("Couldn't load the changelog"), m_failed);
    heading->setFont(scaledFont(this, 1.0, QFont::DemiBold));
    heading->setAlignment(Qt::AlignHCenter);
    m_errorText = new QLabel(m_failed);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignHCenter);
    m_errorText->setFont(scaledFont(this, 0.85));
    m_errorText->setStyleSheet(u"color: %1;"_s.arg(rgba(secondaryColor(this), 1.0)));
    auto* tryAgain = new QPushButton(tr("Try Again"), m_failed);
    connect(tryAgain, &QPushButton::clicked, m_model, &ChangelogViewModel::tryAgain);
    failedLayout->addStretch();
    failedLayout->addWidget(symbol);
    failedLayout->addWidget(heading);
    failedLayout->addWidget(m_errorText);
    failedLayout->addWidget(tryAgain, 0, Qt::AlignHCenter);
    failedLayout->addStretch();

    m_releases = new QScrollArea(this);
    m_releases->setWidgetResizable(true);
    m_releases->setFrameShape(QFrame::NoFrame);
    m_releases->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* bar = m_releases->verticalScrollBar();
    // Scrolling changes the value, while a taller list or a resized viewport changes the range;
    // either can bring the end near. Through the range signal an added batch can also trigger the
    // next one, until the list reaches far enough below the viewport.
    connect(bar, &QScrollBar::valueChanged, this, &ChangelogView::appendReleasesNearEnd);
    connect(bar, &QScrollBar::rangeChanged, this, &ChangelogView::appendReleasesNearEnd);

    addWidget(m_busy);
    addWidget(m_failed);
    addWidget(m_releases);
    connect(m_model, &ChangelogViewModel::stateChanged, this, &ChangelogView::showState);
    // The model has emitted nothing yet, so its initial state is shown by hand, once the pages
    // exist.
    showState();
}

void ChangelogView::showEvent(QShowEvent* event) {
    QStackedWidget::showEvent(event);
    // Each time the view comes on screen, not when a window is restored.
    if (!event->spontaneous()) m_model->appeared();
}

void ChangelogView::showState() {
    switch (m_model->state()) {
        case ChangelogViewModel::State::Loading:
            setCurrentWidget(m_busy);
            break;
        case ChangelogViewModel::State::Failed:
            m_errorText->setText(m_model->errorText());
            setCurrentWidget(m_failed);
            break;
        case ChangelogViewModel::State::Loaded:
            // setWidget() deletes the previous list, so labels obtained from itemLabels() die with
            // it. Each loaded result starts again with the first batch.
            m_releases->setWidget(buildReleaseList());
            setCurrentWidget(m_releases);
            break;
    }
}

// Finds the items by the property that buildRelease() sets, which tells them from the version,
// date and badge labels. Releases not yet appended are absent.
QList<QLabel*> ChangelogView::itemLabels() const {
    QList<QLabel*> items;
    if (QWidget* list = m_releases->widget()) {
        const QList<QLabel*> labels = list->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->property("changelogItem").toBool()) items.append(label);
        }
    }
    return items;
}

QWidget* ChangelogView::buildReleaseList() {
    auto* list = new QWidget;
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(24);
    // Must be in place before the first release: appendReleases() inserts at count() - 1, which is
    // 0 with only the stretch there, and each later block goes in just above it. It also keeps a
    // short list at the top.
    m_column->addStretch();
    // Set before appendReleases(), because buildRelease() makes its labels children of m_list.
    m_list = list;
    m_shownReleases = 0;
    appendReleases();
    return list;
}

void ChangelogView::appendReleases() {
    const QList<ChangelogFeed::Entry>& versions = m_model->feed().versions;
    // Capped at the feed's size, so the last batch may be shorter and a further call adds nothing.
    const qsizetype end = qMin(versions.size(), m_shownReleases + kReleaseBatch);
    for (; m_shownReleases < end; ++m_shownReleases) {
        // Before the closing stretch.
        m_column->insertLayout(m_column->count() - 1, buildRelease(versions[m_shownReleases]));
    }
}

void ChangelogView::appendReleasesNearEnd() {
    // The count refers to the model's current feed. That holds because the model replaces its feed
    // just before stateChanged, and showState() then rebuilds the list.
    if (!m_list || m_shownReleases >= m_model->feed().versions.size()) return;
    // With a viewport 600 high and a maximum of 1500, the next batch is added from value 900 on.
    const QScrollBar* bar = m_releases->verticalScrollBar();
    // Blocks are made as they are about to scroll into view.
    if (bar->maximum() - bar->value() <= m_releases->viewport()->height()) appendReleases();
}

// Returns a layout without a parent; inserting it into m_column passes ownership. The widgets are
// children of the list from the start, so deleting the list frees them.
QLayout* ChangelogView::buildRelease(const ChangelogFeed::Entry& entry) {
    QWidget* list = m_list;
    const QColor secondary = secondaryColor(this);
    const QColor accent = palette().color(QPalette::Highlight);
    auto* block = new QVBoxLayout;
    block->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* version = new QLabel(entry.version, list);
    version->setTextFormat(Qt::PlainText);
    version->setFont(scaledFont(this, 1.35, QFont::Bold));
    header->addWidget(version, 0, Qt::AlignBaseline);
    if (m_model->isLatest(entry))
        header->addWidget(badge(tr("Latest"), accent, 0.15, 6, list), 0, Qt::AlignVCenter);
    header->addStretch();
    auto* date = new QLabel(entry.displayDate(), list);
    date->setTextFormat(Qt::PlainText);
    date->setStyleSheet(u"color: %1;"_s.arg(rgba(secondary, 1.0)));
    header->addWidget(date, 0, Qt::AlignBaseline);
    block->addLayout(header);

    for (const ChangelogFeed::Section& section : entry.sections) {
        auto* group = new QVBoxLayout;
        group->setSpacing(6);
        const QColor tone = toneColor(ChangelogViewModel::toneOf(section.type), this);
        group->addWidget(badge(section.name, tone, 0.16, 7, list), 0, Qt::AlignLeft);
        for (const QString& item : section.items) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* text = new QLabel(ChangelogViewModel::itemHtml(item), list);
            text->setProperty("changelogItem", true);
            text->setTextFormat(Qt::RichText);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            text->setTextInteractionFlags(Qt::TextBrowserInteraction);
            // With this on, QLabel would open links itself instead of emitting linkActivated, and
            // LinkOpener would be bypassed.
            text->setOpenExternalLinks(false);
            connect(text, &QLabel::linkActivated, this,
                    [](const QString& link) { LinkOpener::open(QUrl(link, QUrl::StrictMode)); });
            // Measures the label's text and font, so the label is made first although the bullet
            // stands before it in the row.
            row->addWidget(new Bullet(firstLineHeight(text), list), 0, Qt::AlignTop);
            row->addWidget(text, 1);
            group->addLayout(row);
        }
        block->addLayout(group);
    }
    block->addSpacing(6);
    auto* divider = new QFrame(list);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // Taken from a colour that is already at 0.6, so the line's opacity is 0.24.
    divider->setStyleSheet(u"color: %1;"_s.arg(rgba(secondary, 0.4)));
    block->addWidget(divider);
    return block;
}
