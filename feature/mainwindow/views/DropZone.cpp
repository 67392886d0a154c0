/*
 * Covers the results area when it is empty and while files are dragged over it. EmptyResultsView
 * mixes child widgets in a box layout with a symbol painted by hand into space reserved for it, so
 * the constructor and paintEvent must agree on positions. DropTargetOverlay paints everything
 * itself; setShown() runs one opacity animation both ways, and the widget is hidden once a
 * fade-out ends. labelRect() is the single measure for the label that paintEvent draws.
 */
#include "mainwindow/views/DropZone.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainwindow/views/MainSymbols.h"
#include "shell/PL.h"

using namespace Qt::StringLiterals;

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

const QString dropLabel = u"Drop to add images"_s;

QFont headline(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

EmptyResultsView::EmptyResultsView(std::function<void()> onSelectFiles, QWidget* parent)
    : QWidget(parent), m_onSelectFiles(std::move(onSelectFiles)) {
    setObjectName(u"DropZone"_s);
    setAccessibleName(u"Drop Images Here"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // Layout items count from here: stretch 0, spacing 1, title 2. paintEvent fetches the title by
    // that index, so an item inserted before it means changing the number there.
    layout->addStretch(1);
    // Room for the symbol, painted above the title.
    layout->addSpacing(64);
    auto* title = new QLabel(u"Drop Images Here"_s, this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* description = new QLabel(u"Drop images, folders, or a ZIP."_s, this);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description);
    layout->addSpacing(12);
    m_button = new QPushButton(u"Select Files\u2026"_s, this);
    m_button->setObjectName(u"SelectFilesButton"_s);
    m_button->setDefault(true);
    m_button->setAutoDefault(false);
    // The accent-coloured default look.
    QPalette accent = m_button->palette();
    accent.setColor(QPalette::Button, accent.color(QPalette::Highlight));
    accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
    m_button->setPalette(accent);
    m_button->setMinimumWidth(120);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_onSelectFiles) m_onSelectFiles();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void EmptyResultsView::paintEvent(QPaintEvent*) {
    // The symbol sits just above the title.
    QPainter painter(this);
    // The cast holds because the constructor installs a QVBoxLayout.
    const auto* layout = static_cast<QVBoxLayout*>(this->layout());
    const QWidget* title = layout->itemAt(2)->widget();
    // Centred across, 48 each way. The top is 58 above the title, so the symbol ends 10 above it
    // and stays within the 64 reserved.
    const QRectF symbol(width() / 2.0 - 24, title->geometry().top() - 58, 48, 48);
    MainSymbols::paint(painter, MainSymbols::Symbol::photoStack, symbol,
                       palette().color(QPalette::PlaceholderText));
}

DropTargetOverlay::DropTargetOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(u"DropTargetOverlay"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_opacity = new QGraphicsOpacityEffect(this);
    // Transparent and, below, hidden, to match m_shown = false: the first setShown(true) then
    // fades all the way from 0 to 1.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(PL::standardDurationMs);
    m_fade->setEasingCurve(PL::quickAnimation());
    // Runs after fades in both directions; m_shown tells which one ended, as a finished fade-in
    // must leave the overlay visible.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown) hide();
    });
    hide();
}

void DropTargetOverlay::setShowsLabel(bool shows) {
    if (m_showsLabel == shows) return;
    m_showsLabel = shows;
    update();
}

void DropTargetOverlay::setShown(bool shown) {
    if (m_shown == shown) return;
    m_shown = shown;
    // An earlier fade may still be running. The new one starts from the opacity reached, so a
    // fade-in turned back at 0.4 goes from 0.4 to 0 without a jump.
    m_fade->stop();
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(shown ? 1.0 : 0.0);
    if (shown) {
        // Needed before the fade starts, or nothing of it would be seen; on the way out, hiding
        // waits for the finished handler.
        show();
        raise();
    }
    m_fade->start();
}

QRectF DropTargetOverlay::labelRect() const {
    if (!m_showsLabel) return {};
    const QFontMetricsF metrics(headline(font()));
    // 20 for the symbol, 6 for the gap, then the text, measured in the same font paintEvent draws
    // with. The 26 by which the text is indented there is this 20 + 6.
    const double width = 20 + 6 + metrics.horizontalAdvance(dropLabel);
    const double height = std::max(20.0, metrics.height());
    QRectF rect(0, 0, width, height);
    rect.moveCenter(QRectF(this->rect()).center());
    return rect;
}

void DropTargetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = palette().color(QPalette::Highlight);
    // A 400 x 300 overlay leaves a panel of 360 x 260.
    const QRectF panel = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    QPainterPath shape;
    shape.addRoundedRect(panel, cornerRadius, cornerRadius);
    painter.fillPath(shape, withAlpha(tint, 0.06));
    // Stroked inside the edge.
    QPen dashed(tint, lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setMiterLimit(10);
    // QPen measures dashes in pen widths: 8 / 2 = 4 and 6 / 2 = 3 give dashes of 8 and gaps of 6.
    dashed.setDashPattern({8 / lineWidth, 6 / lineWidth});
    dashed.setDashOffset(0);
    painter.setPen(dashed);
    // A stroke lies half on each side of its path. Moving the path in by 1 and cutting the radius
    // from 10 to 9 keeps the stroke's outer edge on the edge of the filled panel.
    const double half = lineWidth / 2;
    painter.drawRoundedRect(panel.adjusted(half, half, -half, -half), cornerRadius - half,
                            cornerRadius - half);
    if (!m_showsLabel) return;
    const QRectF label = labelRect();
    MainSymbols::paint(painter, MainSymbols::Symbol::plusCircle,
                       QRectF(label.left(), label.center().y() - 10, 20, 20), tint);
    painter.setFont(headline(font()));
    painter.setPen(tint);
    painter.drawText(label.adjusted(26, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, dropLabel);
}
