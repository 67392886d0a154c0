#pragma once
// Quick size profile of an SVG document (paths, colours, path nodes,
// gradients) from one byte scan, without an XML parser. The counts follow the
// scanning rules in measure(), not an exact count of rendered elements.

#include <QByteArrayView>
#include <cstdint>

namespace SVGMetrics {

struct Measurement {
    int64_t pathCount = 0;      // "<path" openings (longer names starting with it too)
    int64_t colorCount = 0;     // distinct double-quoted fill values + gradients
    int64_t nodeCount = 0;      // command letters in d="..." values
    int64_t gradientCount = 0;  // "<linearGradient" and "<radialGradient" openings

    friend bool operator==(const Measurement&, const Measurement&) = default;
};

// Pure and cheap: one linear pass; only fill values of at most 32 bytes are
// decoded. Never fails.
Measurement measure(QByteArrayView svg);

}  // namespace SVGMetrics
