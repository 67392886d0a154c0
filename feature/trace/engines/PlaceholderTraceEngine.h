#pragma once

#include <array>
#include <cstdint>

#include "trace/engines/TraceEngine.h"

// An engine that traces nothing: it draws a synthetic layered picture of the
// input's size. Its output depends only on that size, the clustering of the
// resolved preset and the path precision. Stateless and thread-safe.
class PlaceholderTraceEngine final : public TraceEngine {
public:
    using Rgb = std::array<std::uint8_t, 3>;

    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress& progress = {}) override;
    void release(const QUuid&) override {}
    std::optional<TraceStats> stats(const TraceInput&, const TraceQuality&) override { return std::nullopt; }

    // A hue in 0...1 at saturation 0.7 and value 0.8.
    static Rgb layerColor(double hue);

    // The picture: two layers (black, white) for black-and-white clustering,
    // five coloured ones otherwise, three paths each.
    static QByteArray document(int width, int height, bool blackAndWhite, int pathPrecision);
};
