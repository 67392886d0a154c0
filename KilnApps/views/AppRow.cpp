/*
 * Gives AppButton the sizes and colours of a card and follows the pointer. One colour, worked out
 * from the entry at each call, serves the tile, the hover border and the arrow at different
 * strengths. The enter and leave handlers switch m_hovering and ask for a repaint, which then
 * picks up the border and the arrow's opacity.
 */
#include "KilnApps/views/AppRow.h"

#include <QPainter>

#include "KilnApps/ColorFromHex.h"

namespace {

AppButton::Metrics cardMetrics() {
    AppButton::Metrics metrics;
    metrics.padding = QMargins(12, 12, 12, 12);
    metrics.iconSide = 48;
    metrics.cornerRadius = 10;
    metrics.spacing = 14;
    metrics.textSpacing = 3;
    // A factor on the widget's font: at 13 points the name gets 14.
    metrics.nameScale = 14.0 / 13.0;
    metrics.nameWeight = QFont::DemiBold;
    metrics.arrowSide = 11;
    metrics.textRole = QPalette::Text;
    return metrics;
}

}  // namespace

AppRow::AppRow(const AppsFeed::Entry& app, QWidget* parent) : AppButton(app, cardMetrics(), parent) {
    setAttribute(Qt::WA_Hover);
}

QColor AppRow::rowColor() const {
    return colorFromHex(app().color).value_or(palette().color(QPalette::Highlight));
}

QColor AppRow::tileColor() const {
    QColor tile = rowColor();
    tile.setAlphaF(0.18f);
    return tile;
}

void AppRow::paintBackground(QPainter& painter) {
    // The card, with its border while hovered.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    // The radius repeats cornerRadius from cardMetrics(), which the base class keeps private; the
    // two should change together.
    painter.drawRoundedRect(card, 10, 10);
    if (m_hovering) {
        QColor border = rowColor();
        border.setAlphaF(0.55f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // The further half pixel puts the path one pixel in from the widget's edge, so the 1-pixel
        // stroke lies wholly on the card.
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
}

void AppRow::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    AppButton::enterEvent(event);
}

void AppRow::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    AppButton::leaveEvent(event);
}
