/*
 * Draws a caption in a rounded box and sizes the widget to fit it. sizeHint() and paintEvent()
 * share captionFont() and the insets, so a change to either affects measuring and drawing alike.
 */
#include "shell/views/ChipLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {
constexpr double horizontalInset = 7;
constexpr double verticalInset = 2.5;
}  // namespace

ChipLabel::ChipLabel(const QString& text, bool tinted, QWidget* parent)
    : QWidget(parent), m_text(text), m_tinted(tinted) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QFont ChipLabel::captionFont() const {
    QFont caption = font();
    // Scales to 85 % with a floor of 7 points: 13 points give 11.05, while 8 would give 6.8 and so
    // become 7. A font sized in pixels reports -1 and also ends at 7.
    caption.setPointSizeF(qMax(7.0, caption.pointSizeF() * 0.85));
    caption.setWeight(QFont::Medium);
    return caption;
}

QSize ChipLabel::sizeHint() const {
    const QFontMetricsF metrics(captionFont());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + 2 * horizontalInset)),
            static_cast<int>(std::ceil(metrics.height() + 2 * verticalInset))};
}

void ChipLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = m_tinted ? accent : palette().color(QPalette::WindowText);
    fill.setAlphaF(m_tinted ? 0.12f : 0.06f);
    const QRectF box = QRectF(rect());
    // A box 20 high gets radius 6, while one 10 high gets 5, which makes its ends half circles.
    const double radius = qMin(box.height() / 2, 6.0);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    painter.setFont(captionFont());
    painter.setPen(m_tinted ? accent : palette().color(QPalette::PlaceholderText));
    painter.drawText(box.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset),
                     Qt::AlignCenter, m_text);
}
