#include "KilnApps/views/AppRow.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "KilnApps/ColorFromHex.h"
#include "KilnApps/views/KilnSymbols.h"
#include "shell/AsyncIconLoader.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kPadding = 12;
constexpr int kIcon = 48;
constexpr int kGap = 14;
constexpr int kArrow = 11;

// Up to `maxLines` lines of `text` in `width`, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            part = QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        }
        lines.append(part.trimmed());
    }
    layout.endLayout();
    return lines;
}

}  // namespace

AppRow::AppRow(const AppsFeed::Entry& app, QWidget* parent) : QAbstractButton(parent), m_app(app) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Forced rich text with the name escaped: a feed cannot style or load anything.
    setToolTip(u"<qt>"_s + tr("Open %1 on %2").arg(app.name, MakerLinks::websiteHost()).toHtmlEscaped() +
               u"</qt>"_s);
    setAccessibleName(app.name + QStringLiteral(", ") + app.summary());
    connect(this, &QAbstractButton::clicked, this, [this] { LinkOpener::open(m_app.url); });
    if (app.icon) {
        AsyncIconLoader& icons = AsyncIconLoader::shared();
        m_icon = icons.cached(*app.icon);
        if (m_icon.isNull()) {
            connect(&icons, &AsyncIconLoader::loaded, this, [this](const QUrl& url, const QImage& image) {
                if (url != *m_app.icon || image.isNull()) return;
                m_icon = image;
                update();
            });
            icons.load(*app.icon);
        }
    }
}

QColor AppRow::rowColor() const {
    return colorFromHex(m_app.color).value_or(palette().color(QPalette::Highlight));
}

QFont AppRow::nameFont() const {
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 14.0 / 13.0);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont AppRow::summaryFont() const {
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QRect AppRow::summaryRect(int width) const {
    const int left = kPadding + kIcon + kGap;
    const int right = width - kPadding - kArrow - 8 - kGap;
    return QRect(left, 0, qMax(0, right - left), 0);
}

int AppRow::heightForWidth(int width) const {
    const QFontMetrics name(nameFont());
    const QFontMetrics summary(summaryFont());
    const int lines = int(wrapped(m_app.summary(), summaryFont(), summaryRect(width).width(), 2).size());
    const int text = name.height() + (lines > 0 ? 3 + lines * summary.lineSpacing() : 0);
    return 2 * kPadding + qMax(kIcon, text);
}

QSize AppRow::sizeHint() const {
    return QSize(420, heightForWidth(420));
}

QSize AppRow::minimumSizeHint() const {
    return QSize(2 * kPadding + kIcon + 2 * kGap + kArrow + 80, 2 * kPadding + kIcon);
}

void AppRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = rowColor();
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // The card, with its border while hovered.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(card, 10, 10);
    if (m_hovering) {
        QColor border = color;
        border.setAlphaF(0.55f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 10, 10);
    }

    // The icon, or its tile.
    const QRect iconRect(kPadding, (height() - kIcon) / 2, kIcon, kIcon);
    if (!m_icon.isNull()) {
        const QSize fitted = m_icon.size().scaled(iconRect.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(), fitted);
        target.moveCenter(iconRect.center());
        painter.drawImage(target, m_icon);
    } else {
        QColor tile = color;
        tile.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        painter.drawRoundedRect(iconRect, 10, 10);
    }

    // Name and summary, centred as a block beside the icon.
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics summaryMetrics(summaryFont());
    const QRect textColumn = summaryRect(width());
    const QStringList lines = wrapped(m_app.summary(), summaryFont(), textColumn.width(), 2);
    const int textHeight =
        nameMetrics.height() + (lines.isEmpty() ? 0 : 3 + int(lines.size()) * summaryMetrics.lineSpacing());
    int y = (height() - textHeight) / 2;
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(nameFont());
    painter.drawText(QRect(textColumn.left(), y, textColumn.width(), nameMetrics.height()), Qt::AlignLeft,
                     nameMetrics.elidedText(m_app.name, Qt::ElideRight, textColumn.width()));
    y += nameMetrics.height() + 3;
    QColor secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.6f);
    painter.setPen(secondary);
    painter.setFont(summaryFont());
    for (const QString& line : lines) {
        painter.drawText(QRect(textColumn.left(), y, textColumn.width(), summaryMetrics.lineSpacing()),
                         Qt::AlignLeft, line);
        y += summaryMetrics.lineSpacing();
    }

    // The arrow at the trailing edge.
    painter.setOpacity(m_hovering ? 1.0 : 0.35);
    const QPixmap arrow = KilnSymbols::arrowUpForward(kArrow, color, devicePixelRatioF());
    painter.drawPixmap(QPoint(width() - kPadding - kArrow, (height() - kArrow) / 2), arrow);
}

void AppRow::focusInEvent(QFocusEvent* event) {
    // The ring marks keyboard navigation, not the first card of a new page.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void AppRow::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AppRow::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
