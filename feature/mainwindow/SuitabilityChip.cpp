/*
 * Maps a grade and the row's selection to the chip's icon and colours. Warning colour gives way to
 * the palette's text colour on a selected row, and the fill is a faint tint of one of the two.
 */
#include "mainwindow/SuitabilityChip.h"

#include "shell/PL.h"

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

QColor primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

}  // namespace

SuitabilityChip::Icon SuitabilityChip::icon() const {
    switch (suitability.grade) {
        case Suitability::Grade::good:
            return Icon::none;
        case Suitability::Grade::fair:
            return Icon::dot;
        case Suitability::Grade::poor:
            return Icon::warningTriangle;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled grade.
    return Icon::none;
}

QColor SuitabilityChip::labelColor(const QPalette& palette) const {
    // A fair grade keeps the quiet label colour; only its icon takes the warning colour.
    if (suitability.grade != Suitability::Grade::poor) return secondary(palette);
    return isSelected ? primary(palette) : PL::warningColor(palette);
}

QColor SuitabilityChip::iconColor(const QPalette& palette) const {
    switch (suitability.grade) {
        case Suitability::Grade::good:
            return secondary(palette);
        case Suitability::Grade::fair:
        case Suitability::Grade::poor:
            return isSelected ? primary(palette) : PL::warningColor(palette);
    }
    return secondary(palette);
}

QColor SuitabilityChip::fillColor(const QPalette& palette) const {
    // Good and fair share one fill, selected or not; only poor changes with selection, from 0.14
    // warning to 0.10 text colour.
    if (suitability.grade != Suitability::Grade::poor) return withAlpha(primary(palette), 0.06);
    return isSelected ? withAlpha(primary(palette), 0.10) : withAlpha(PL::warningColor(palette), 0.14);
}
