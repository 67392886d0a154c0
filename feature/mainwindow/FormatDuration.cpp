#include "mainwindow/FormatDuration.h"

#include <cmath>

QString formatDuration(double seconds) {
    if (seconds < 1.0) return QString::asprintf("%.1fs", seconds);
    if (seconds < 60.0) return QString::asprintf("%.0fs", seconds);
    // Cut, not rounded: 119.9 s is still 1m 59s.
    const auto whole = static_cast<long long>(std::trunc(seconds));
    return QString::asprintf("%lldm %llds", whole / 60, whole % 60);
}
