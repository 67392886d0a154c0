/*
 * Holds the profile, fraction and serial of the running export; starting and finishing both reset
 * the fraction to 0, and a set profile is what marks an export as running.
 */
#include "preview/ExportMonitor.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

ExportMonitor::ExportMonitor(QObject* parent) : QObject(parent) {}

quint64 ExportMonitor::start(ExportProfile profile) {
    ++m_serial;
    if (m_profile != profile) {
        m_profile = profile;
        emit profileChanged();
    }
    setFraction(0);
    return m_serial;
}

void ExportMonitor::report(quint64 serial, double fraction) {
    // NaN has to stop here: std::clamp would pass it through, and it never equals the stored
    // fraction.
    if (!isRunning() || serial != m_serial || std::isnan(fraction)) return;
    setFraction(std::clamp(fraction, 0.0, 1.0));
}

void ExportMonitor::finish() {
    if (m_profile) {
        m_profile.reset();
        emit profileChanged();
    }
    setFraction(0);
}

void ExportMonitor::setFraction(double fraction) {
    if (m_fraction == fraction) return;
    m_fraction = fraction;
    emit fractionChanged();
}

QString ExportMonitor::chipText() const {
    if (!m_profile) return {};
    if (*m_profile == ExportProfile::standard) return u"Exporting…"_s;
    // Rounded to the nearest whole percent: 0.426 shows as 43%.
    return u"Exporting %1… %2%"_s.arg(m_profile->title()).arg(qint64(std::round(m_fraction * 100)));
}
