#pragma once

#include <cstdint>

// Counts of the SVG of one trace as the linked engine reports them.
struct TraceStats {
    std::int64_t paths = 0;
    std::int64_t subpaths = 0;
    std::int64_t fills = 0;
    std::int64_t gradients = 0;
    std::int64_t nodes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double milliseconds = 0.0;

    bool operator==(const TraceStats&) const = default;
};
