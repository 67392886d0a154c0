#include "shell/views/ColumnScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <algorithm>

namespace {

// Redoes, innermost first, the layouts in `widget` that wait for their queued
// pass: until then they report the heights their rows needed before their
// last change, and the content would be fitted to those.
void settlePendingLayouts(QWidget* widget) {
    for (QObject* child : widget->children()) {
        auto* inner = qobject_cast<QWidget*>(child);
        if (inner && !inner->isWindow()) settlePendingLayouts(inner);
    }
    if (QLayout* layout = widget->layout()) layout->activate();
}

}  // namespace

ColumnScrollArea::ColumnScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
}

QSize ColumnScrollArea::sizeHint() const {
    const int frame = 2 * frameWidth();
    const int line = fontMetrics().height();
    QSize size(frame, frame);
    size += widget() ? widget()->sizeHint() : QSize(12 * line, 8 * line);
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size.boundedTo(QSize(36 * line, 24 * line));
}

bool ColumnScrollArea::viewportEvent(QEvent* event) {
    const bool handled = QScrollArea::viewportEvent(event);
    // The vertical scroll bar coming or going changes the viewport's width
    // without resizing the area itself.
    if (event->type() == QEvent::Resize) fitContent();
    return handled;
}

bool ColumnScrollArea::eventFilter(QObject* watched, QEvent* event) {
    const bool filtered = QScrollArea::eventFilter(watched, event);
    // A row shown, hidden or re-worded changes the height the content needs.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fitContent();
    return filtered;
}

void ColumnScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContent();
}

void ColumnScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    fitContent();
}

void ColumnScrollArea::fitContent() {
    QWidget* content = widget();
    if (!content) return;
    if (m_fitting) {
        // Resizing the content showed or hid the scroll bar: go round again.
        m_refit = true;
        return;
    }
    m_fitting = true;
    settlePendingLayouts(content);
    // A narrower viewport never needs less height, so this settles at once
    // after the scroll bar's one change; the bound only guards the loop.
    for (int pass = 0; pass < 4; ++pass) {
        m_refit = false;
        const QSize shown = viewport()->size();
        const QSize least = content->minimumSizeHint().expandedTo(content->minimumSize());
        const int width = std::max(shown.width(), least.width());
        const int needed =
            content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int height = std::max({needed, least.height(), shown.height()});
        content->resize(QSize(width, height).boundedTo(content->maximumSize()));
        if (!m_refit) break;
    }
    m_fitting = false;
}
