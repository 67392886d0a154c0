#pragma once

#include <QtGlobal>

#include "settings/ConversionSettings.h"

// Adapts conversion settings to a trace of the input reduced by a scale s:
// speckle size and segment length shrink with the picture, within limits.
namespace ProxyScaling {

struct DoubleRange {
    double lowerBound;
    double upperBound;
};
struct IntRange {
    qint64 lowerBound;
    qint64 upperBound;
};

inline constexpr DoubleRange segmentLengthRange{3.5, 10.0};
inline constexpr IntRange filterSpeckleRange{0, 16};

// For 0 < s < 1 a copy with filterSpeckle, segmentLength and
// simplifyTolerance scaled (the first two kept in their ranges); any other s
// gives the settings unchanged.
ConversionSettings scaled(const ConversionSettings& settings, double s);

}  // namespace ProxyScaling
