/*
 * Computes the size a preview window takes from its picture. idealContentSize shrinks to the side
 * limit, then enlarges to the minimum; applyIfNeeded hands out a screen-capped size once per
 * object.
 */
#include "preview/PreviewWindowSizer.h"

#include <algorithm>
#include <cmath>

QSizeF PreviewWindowSizer::idealContentSize(QSizeF size) {
    double w = size.width(), h = size.height();
    // The negated tests also catch NaN.
    if (!(w > 0) || !(h > 0)) return kMinimum;
    const double longer = std::max(w, h);
    if (longer > kMaxSide) {
        w *= kMaxSide / longer;
        h *= kMaxSide / longer;
    }
    // The minimum has the last word: 3000 × 300 shrinks to 1500 × 150, then grows fourfold to 6000
    // × 600.
    const double up = std::max(kMinimum.width() / w, kMinimum.height() / h);
    if (up > 1) {
        w *= up;
        h *= up;
    }
    return QSizeF(std::round(w), std::round(h));
}

QSizeF PreviewWindowSizer::cappedSize(QSizeF content, std::optional<QSizeF> screen) {
    const QSizeF s = screen.value_or(content);
    const double width =
        s.width() - kScreenMarginWidth < content.width() ? s.width() - kScreenMarginWidth : content.width();
    const double height = s.height() - kScreenMarginHeight < content.height()
                              ? s.height() - kScreenMarginHeight
                              : content.height();
    return QSizeF(width, height);
}

std::optional<QSizeF> PreviewWindowSizer::applyIfNeeded(std::optional<QSizeF> contentSize, bool hasWindow,
                                                        std::optional<QSizeF> screenSize) {
    if (m_didApply || !contentSize || !hasWindow) return std::nullopt;
    // Set only when a size is returned, so earlier incomplete calls do not use up the one chance.
    m_didApply = true;
    return cappedSize(*contentSize, screenSize);
}
