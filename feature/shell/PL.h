#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPalette>

// The shared visual constants: colours, animation timing and corner radii.
// Views name a token instead of repeating its value.
//
// Threading: any thread.
namespace PL {

// sRGB 29, 35, 45 (#1D232D), the same in light and dark palettes.
QColor slate();
inline QColor brandSlateDeep() {
    return slate();
}

// Whether `palette` is a dark one (window lightness below 128).
bool isDark(const QPalette& palette);
// Orange #FF9500, dark #FF9F0A.
QColor statusWarning(const QPalette& palette);
// Red #FF3B30, dark #FF453A.
QColor statusError(const QPalette& palette);
inline QColor warningColor(const QPalette& palette) {
    return statusWarning(palette);
}
inline QColor errorColor(const QPalette& palette) {
    return statusError(palette);
}

// Ease-out: the cubic Bézier (0,0)-(0.58,1), 180 ms.
QEasingCurve plStandard();
inline constexpr int standardDurationMs = 180;
inline QEasingCurve quick() {
    return plStandard();
}
inline QEasingCurve quickAnimation() {
    return plStandard();
}

// A damped spring (ω = 2π / 0.35 s, damping 0.85) over 500 ms, ending at 1;
// it overshoots slightly, by about 0.6 %.
QEasingCurve plPanel();
inline constexpr int panelDurationMs = 500;
inline QEasingCurve spring() {
    return plPanel();
}
// The spring's position at `progress` (0…1) of the 500 ms.
double panelValue(double progress);

namespace Radius {
inline constexpr double card = 10;
inline constexpr double control = 6;
}  // namespace Radius

}  // namespace PL
