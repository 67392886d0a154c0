#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "trace/input/Suitability.h"

// The small capsule badge with an image's grade, shown after a row's title:
// its label, icon and colours by grade and by whether the row is selected.
struct SuitabilityChip {
    enum class Icon { none, dot, warningTriangle };

    Suitability suitability;
    bool isSelected = false;

    QString label() const { return Suitability::label(suitability.grade); }
    Icon icon() const;
    // The tooltip: the reason sentence.
    QString help() const { return suitability.reason; }
    // "Poor fit, <reason>".
    QString accessibleText() const { return label() + QStringLiteral(", ") + suitability.reason; }

    QColor labelColor(const QPalette& palette) const;
    QColor iconColor(const QPalette& palette) const;
    QColor fillColor(const QPalette& palette) const;

    // Insets around the content (left/right, top/bottom) and the gap
    // between icon and label.
    static constexpr double horizontalInset = 7;
    static constexpr double verticalInset = 2.5;
    static constexpr double spacing = 4;
};
