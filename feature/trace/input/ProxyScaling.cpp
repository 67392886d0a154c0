/*
 * Multiplies three conversion settings by a scale below one and pulls two of them back into fixed
 * ranges, leaving the rest as copied.
 */
#include "trace/input/ProxyScaling.h"

#include <cmath>

namespace ProxyScaling {

ConversionSettings scaled(const ConversionSettings& settings, double s) {
    // Written as a negation so that NaN, which fails comparisons, also returns the settings
    // unchanged.
    if (!(s > 0.0 && s < 1.0)) return settings;
    ConversionSettings result = settings;
    // Limited before the conversion back to an integer, so no value overflows.
    const double speckle = std::round(s * double(settings.filterSpeckle));
    result.filterSpeckle = qint64(
        std::clamp(speckle, double(filterSpeckleRange.lowerBound), double(filterSpeckleRange.upperBound)));
    double segment = s * settings.segmentLength;
    // With s = 0.5 a length of 4 becomes 2 and is raised to 3.5.
    if (segment <= segmentLengthRange.lowerBound) segment = segmentLengthRange.lowerBound;
    if (segment > segmentLengthRange.upperBound) segment = segmentLengthRange.upperBound;
    result.segmentLength = segment;
    result.simplifyTolerance = s * settings.simplifyTolerance;
    return result;
}

}  // namespace ProxyScaling
