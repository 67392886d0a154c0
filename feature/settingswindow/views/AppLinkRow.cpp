#include "settingswindow/views/AppLinkRow.h"

namespace {

AppButton::Metrics linkMetrics() {
    AppButton::Metrics metrics;
    // Room beside the icon and the arrow for the keyboard focus ring.
    metrics.padding = QMargins(4, 4, 4, 4);
    metrics.iconSide = 36;
    metrics.cornerRadius = 6;
    metrics.spacing = 12;
    metrics.textSpacing = 2;
    metrics.nameScale = 1.0;
    metrics.nameWeight = QFont::Medium;
    metrics.arrowSide = 10;
    // The rows sit on the form's own background, not on a card.
    metrics.textRole = QPalette::WindowText;
    return metrics;
}

}  // namespace

AppLinkRow::AppLinkRow(const AppsFeed::Entry& app, QWidget* parent) : AppButton(app, linkMetrics(), parent) {}

QColor AppLinkRow::tileColor() const {
    QColor tile = palette().color(QPalette::WindowText);
    tile.setAlphaF(0.07f);
    return tile;
}

QColor AppLinkRow::arrowColor() const {
    return palette().color(QPalette::Highlight);
}
