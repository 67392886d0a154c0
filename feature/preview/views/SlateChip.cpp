/*
 * Draws the small dark labels that lie over a preview pane and stacks them in a column. Each chip
 * measures itself in sizeHint() and paints from the same font and paddings, so the two methods
 * must change together. Content flows down from setContent() of the stack, which turns a pane's
 * description into a title, a set of facts and an optional badge. All the widgets let mouse events
 * through, so the pane beneath stays usable.
 */
#include "preview/views/SlateChip.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "batch/ByteCountText.h"
#include "batch/CountText.h"
#include "preview/PreviewPaneContent.h"
#include "shell/PL.h"
#include "shell/views/SymbolCanvas.h"

namespace {

constexpr int kIconSize = 12;

void paintSlate(QPainter& painter, const QRectF& rect, double opacity) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor slate = PL::slate();
    slate.setAlphaF(opacity);
    QPainterPath path;
    path.addRoundedRect(rect, PL::Radius::control, PL::Radius::control);
    painter.fillPath(path, slate);
}

QIcon boltIcon() {
    // A small bolt of our own: the theme has no common name for it.
    return SymbolCanvas::icon(32, {1}, [](QPainter& p, const QRectF&) {
        QPainterPath bolt;
        bolt.moveTo(19, 2);
        bolt.lineTo(6, 18);
        bolt.lineTo(15, 18);
        bolt.lineTo(12, 30);
        bolt.lineTo(26, 13);
        bolt.lineTo(17, 13);
        bolt.closeSubpath();
        p.fillPath(bolt, Qt::white);
    });
}

}  // namespace

SlateChip::SlateChip(const QString& text, const QIcon& icon, QWidget* parent)
    : QWidget(parent), m_text(text), m_icon(icon) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
}

void SlateChip::setText(const QString& text) {
    // An unchanged text ends here, which spares the layout and the repaint.
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    // updateGeometry() tells a surrounding layout that the hint has changed; adjustSize() resizes
    // a chip that stands in no layout.
    updateGeometry();
    adjustSize();
    update();
}

void SlateChip::setIcon(const QIcon& icon) {
    m_icon = icon;
    updateGeometry();
    adjustSize();
    update();
}

QFont SlateChip::chipFont() const {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setWeight(QFont::Medium);
    return f;
}

QSize SlateChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    // The 20 is the 10 pixels paintEvent() leaves at each side, and the icon adds its width and a
    // gap of 5. A text 60 wide with an icon gives 60 + 20 + 17 = 97.
    int width = metrics.horizontalAdvance(m_text) + 20;
    if (!m_icon.isNull()) width += kIconSize + 5;
    return QSize(width, std::max(metrics.height(), kIconSize) + 10);
}

void SlateChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSlate(painter, QRectF(rect()), 0.85);
    painter.setFont(chipFont());
    painter.setPen(Qt::white);
    QRect textRect = rect().adjusted(10, 0, -10, 0);
    if (!m_icon.isNull()) {
        const QRect iconRect(textRect.left(), (height() - kIconSize) / 2, kIconSize, kIconSize);
        m_icon.paint(&painter, iconRect);
        // QRect::right() is the last column inside the icon, hence the + 1 before the gap of 5.
        // With the icon at 10 the text starts at 27.
        textRect.setLeft(iconRect.right() + 1 + 5);
    }
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

SlateInfoChip::SlateInfoChip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SlateInfoChip::setFacts(const Facts& facts) {
    m_facts = facts;
    setAccessibleName(lines().join(u'\n'));
    updateGeometry();
    adjustSize();
    update();
}

QString SlateInfoChip::dimensionsText(QSizeF size) {
    return CountText::pixelSize(size);
}

QStringList SlateInfoChip::lines() const {
    QStringList lines{m_facts.fileName};
    if (m_facts.imageDimensions) lines << dimensionsText(*m_facts.imageDimensions);
    if (m_facts.fileSize) lines << ByteCountText::file(*m_facts.fileSize);
    if (m_facts.detail) lines << *m_facts.detail;
    if (m_facts.preset) lines << *m_facts.preset;
    return lines;
}

QFont SlateInfoChip::chipFont() const {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.78);
    return f;
}

QSize SlateInfoChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    QFont first = chipFont();
    first.setWeight(QFont::Medium);
    int width = 0;
    const QStringList all = lines();
    for (qsizetype i = 0; i < all.size(); ++i)
        width = std::max(width, (i == 0 ? QFontMetrics(first) : metrics).horizontalAdvance(all[i]) + 1);
    // A name 400 wide would ask for 420 and gets 260; paintEvent() then has 240 for the text and
    // elides the rest.
    width = std::min(width + 20, kMaxWidth);
    const int count = int(lines().size());
    // 3 pixels between lines and 6 above and below, as painted: three lines of height 12 take 36 +
    // 6 + 12 = 54.
    return QSize(width, count * metrics.height() + (count - 1) * 3 + 12);
}

void SlateInfoChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSlate(painter, QRectF(rect()), 0.70);
    QFont f = chipFont();
    const QFontMetrics metrics(f);
    QColor text = Qt::white;
    text.setAlphaF(0.9);
    painter.setPen(text);
    const int lineWidth = width() - 20;
    int y = 6;
    const QStringList all = lines();
    for (qsizetype i = 0; i < all.size(); ++i) {
        QFont lineFont = f;
        if (i == 0) lineFont.setWeight(QFont::Medium);
        painter.setFont(lineFont);
        const QString shown = QFontMetrics(lineFont).elidedText(all[i], Qt::ElideMiddle, lineWidth);
        painter.drawText(QRect(10, y, lineWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.height() + 3;
    }
}

PaneBadge::PaneBadge(QWidget* parent) : QWidget(parent), m_chip(new SlateChip({}, boltIcon(), this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chip);
}

void PaneBadge::setText(const QString& text) {
    // The inner chip takes its new size first, since the badge's own size follows from it.
    m_chip->setText(text);
    setAccessibleName(text);
    adjustSize();
}

QString PaneBadge::text() const {
    return m_chip->text();
}

PaneChipStack::PaneChipStack(QWidget* parent)
    : QWidget(parent),
      m_title(new SlateChip({}, {}, this)),
      m_info(new SlateInfoChip(this)),
      m_badge(new PaneBadge(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Keeps the stack at its layout's size hint, so it grows and shrinks as chips are shown or
    // hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_title, 0, Qt::AlignLeft);
    layout->addWidget(m_info, 0, Qt::AlignLeft);
    layout->addWidget(m_badge, 0, Qt::AlignLeft);
    m_badge->hide();
}

void PaneChipStack::setContent(const PreviewPaneContent& pane) {
    m_title->setText(pane.title());
    SlateInfoChip::Facts facts;
    facts.fileName = pane.fileName;
    // Only an image without a rasterizer and with a positive width lists its pixel size; otherwise
    // the fact stays unset and lines() skips it.
    if (!pane.image.rasterizer && pane.image.pixelSize.width() > 0)
        facts.imageDimensions = pane.image.pixelSize;
    facts.detail = pane.detail;
    facts.preset = pane.preset;
    m_info->setFacts(facts);
    // Without a badge the old text stays in the widget, which is merely hidden.
    if (pane.badge) m_badge->setText(*pane.badge);
    m_badge->setVisible(pane.badge.has_value());
    m_info->setVisible(m_showsInfo);
    adjustSize();
}

void PaneChipStack::setShowsInfo(bool shows) {
    m_showsInfo = shows;
    m_info->setVisible(shows);
    adjustSize();
}
