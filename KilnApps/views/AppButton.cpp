/*
 * Lays out and paints an icon, two texts and an arrow in one row, with sizes from Metrics and
 * colours from the subclass. heightForWidth() and paintEvent() wrap the summary with the same
 * font, column width and line limit, so the height asked for matches the lines drawn; a change to
 * one needs the same change in the other. The constructor takes the icon from the shared loader's
 * cache or waits for its signal, which stores the image and repaints.
 */
#include "KilnApps/views/AppButton.h"

#include <QFocusEvent>
#include <QPainter>
#include <QTextLayout>

#include "KilnApps/views/KilnSymbols.h"
#include "shell/AsyncIconLoader.h"
#include "shell/LinkOpener.h"
#include "shell/MakerLinks.h"

using namespace Qt::StringLiterals;

namespace {

// Up to `maxLines` lines of `text` in `width`, the last one elided.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    // textWidth() gives 0 for a very narrow button, which then has no summary lines.
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line's text range is settled only once its width is set, so this comes before
        // textStart() and textLength() are read.
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        // Only the last permitted line is elided, and only when text is left after it. The elision
        // works on everything from that line's start, so the following words run up to the
        // ellipsis instead of the line ending at its word break.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            part = QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        }
        // A wrapped line can include the space it was broken at, which would otherwise count as
        // part of the text.
        lines.append(part.trimmed());
    }
    layout.endLayout();
    return lines;
}

constexpr int kMinimumSpacer = 8;
constexpr int kSummaryLines = 2;

}  // namespace

AppButton::AppButton(const AppsFeed::Entry& app, const Metrics& metrics, QWidget* parent)
    : QAbstractButton(parent), m_app(app), m_metrics(metrics) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Forced rich text with the name escaped: a feed cannot style or load anything.
    setToolTip(u"<qt>"_s + tr("Open %1 on %2").arg(app.name, MakerLinks::websiteHost()).toHtmlEscaped() +
               u"</qt>"_s);
    setAccessibleName(app.name + u", "_s + app.summary());
    connect(this, &QAbstractButton::clicked, this, [this] { LinkOpener::open(m_app.url); });
    if (app.icon) {
        AsyncIconLoader& icons = AsyncIconLoader::shared();
        m_icon = icons.cached(*app.icon);
        if (m_icon.isNull()) {
            // Connected before load() is called, so a signal sent during that call would arrive
            // too.
            connect(&icons, &AsyncIconLoader::loaded, this, [this](const QUrl& url, const QImage& image) {
                // The loader is shared, so its signal also reports the icons of other buttons. A
                // null image leaves the tile in place. The dereference holds because this
                // connection is made only for an entry with an icon.
                if (url != *m_app.icon || image.isNull()) return;
                m_icon = image;
                update();
            });
            icons.load(*app.icon);
        }
    }
}

QFont AppButton::nameFont() const {
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * m_metrics.nameScale);
    font.setWeight(m_metrics.nameWeight);
    return font;
}

QFont AppButton::summaryFont() const {
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

int AppButton::textLeft() const {
    return m_metrics.padding.left() + m_metrics.iconSide + m_metrics.spacing;
}

int AppButton::textWidth(int width) const {
    // With the card sizes of AppRow and a width of 420, the column ends at 420 - 12 - 11 - 8 = 389
    // and starts at 12 + 48 + 14 = 74, which leaves 315 for the texts.
    const int right = width - m_metrics.padding.right() - m_metrics.arrowSide - kMinimumSpacer;
    return qMax(0, right - textLeft());
}

QRect AppButton::iconRect() const {
    return QRect(m_metrics.padding.left(), (height() - m_metrics.iconSide) / 2, m_metrics.iconSide,
                 m_metrics.iconSide);
}

int AppButton::heightForWidth(int width) const {
    const QFontMetrics name(nameFont());
    const QFontMetrics summary(summaryFont());
    const int lines = int(wrapped(m_app.summary(), summaryFont(), textWidth(width), kSummaryLines).size());
    const int text = name.height() + (lines > 0 ? m_metrics.textSpacing + lines * summary.lineSpacing() : 0);
    // The taller of icon and texts decides, so a card with a 48-pixel icon and padding of 12 is at
    // least 72 high.
    return m_metrics.padding.top() + m_metrics.padding.bottom() + qMax(m_metrics.iconSide, text);
}

QSize AppButton::sizeHint() const {
    return QSize(420, heightForWidth(420));
}

QSize AppButton::minimumSizeHint() const {
    // Keeps 80 pixels for the texts: with the card sizes this is 74 + 80 + 8 + 11 + 12 = 185, for
    // which textWidth() gives 80 again. The height allows for the icon alone.
    return QSize(textLeft() + 80 + kMinimumSpacer + m_metrics.arrowSide + m_metrics.padding.right(),
                 m_metrics.padding.top() + m_metrics.padding.bottom() + m_metrics.iconSide);
}

void AppButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A subclass may leave its own pen and brush on the painter, so the steps below set what they
    // need.
    paintBackground(painter);
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen reaches one pixel to either side of its path, so an inset of 1.5 keeps
        // the whole ring inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), m_metrics.cornerRadius,
                                m_metrics.cornerRadius);
    }

    // The icon, fitted into its square, or the tile.
    const QRect square = iconRect();
    if (!m_icon.isNull()) {
        // Scaled with its proportions kept: a 100 by 50 image in a 48-pixel square becomes 48 by
        // 24 and is then centred.
        QRect target(QPoint(), m_icon.size().scaled(square.size(), Qt::KeepAspectRatio));
        target.moveCenter(square.center());
        painter.drawImage(target, m_icon);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tileColor());
        painter.drawRoundedRect(square, m_metrics.cornerRadius, m_metrics.cornerRadius);
    }

    // Name and summary, centred as a block beside the icon.
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics summaryMetrics(summaryFont());
    const int left = textLeft();
    const int columnWidth = textWidth(width());
    const QStringList lines = wrapped(m_app.summary(), summaryFont(), columnWidth, kSummaryLines);
    const int textHeight =
        nameMetrics.height() +
        (lines.isEmpty() ? 0 : m_metrics.textSpacing + int(lines.size()) * summaryMetrics.lineSpacing());
    int y = (height() - textHeight) / 2;
    const QColor primary = palette().color(m_metrics.textRole);
    painter.setPen(primary);
    painter.setFont(nameFont());
    painter.drawText(QRect(left, y, columnWidth, nameMetrics.height()), Qt::AlignLeft,
                     nameMetrics.elidedText(m_app.name, Qt::ElideRight, columnWidth));
    y += nameMetrics.height() + m_metrics.textSpacing;
    QColor secondary = primary;
    // The transparency sits in the colour and not in the painter's opacity, so it affects the
    // summary alone.
    secondary.setAlphaF(0.6f);
    painter.setPen(secondary);
    painter.setFont(summaryFont());
    for (const QString& line : lines) {
        painter.drawText(QRect(left, y, columnWidth, summaryMetrics.lineSpacing()), Qt::AlignLeft, line);
        y += summaryMetrics.lineSpacing();
    }

    // The arrow at the trailing edge.
    painter.setOpacity(arrowOpacity());
    // The opacity set above lasts for the rest of this paint, so content that should be fully
    // opaque has to be drawn before this point.
    const int side = m_metrics.arrowSide;
    painter.drawPixmap(QPoint(width() - m_metrics.padding.right() - side, (height() - side) / 2),
                       KilnSymbols::arrowUpForward(side, arrowColor(), devicePixelRatioF()));
}

void AppButton::focusInEvent(QFocusEvent* event) {
    // The ring marks keyboard navigation, not the first row of a new page.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}
