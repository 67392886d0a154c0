/*
 * Computes the shared colours from the palette and the two easing curves, one a Bézier segment and
 * the other a spring evaluated by panelValue.
 */
#include "shell/PL.h"

#include <cmath>
#include <numbers>

namespace PL {

QColor slate() {
    return QColor(29, 35, 45);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor statusWarning(const QPalette& palette) {
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor statusError(const QPalette& palette) {
    return isDark(palette) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QEasingCurve plStandard() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

double panelValue(double progress) {
    if (progress <= 0) return 0;
    // Pinned because the formula hasn't quite settled: at 0.5 s it gives about 1.0008, and an
    // animation must end exactly on its target.
    if (progress >= 1) return 1;
    constexpr double omega = 2 * std::numbers::pi / 0.35;
    constexpr double zeta = 0.85;
    // Holds only for zeta below 1; at 1 this is zero and the division below fails.
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double t = progress * (panelDurationMs / 1000.0);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

QEasingCurve plPanel() {
    QEasingCurve curve;
    curve.setCustomType([](qreal progress) -> qreal { return panelValue(progress); });
    return curve;
}

}  // namespace PL
