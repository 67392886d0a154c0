#include "memory/estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plx {
namespace {

// Fixed part of a trace whatever the size: the worker's stack as far as it
// is touched, allocator arenas, the SVG writer's first blocks.
constexpr double kFixedBytes = 48.0 * 1024 * 1024;

// Working memory per traced pixel on top of the session's own copy of the
// pixels (4 bytes a pixel): the larger peak measured on the two 16.7-megapixel
// sheets (emoji, and line art tiled), in bytes per pixel with the session's
// copy, times 1.3, less that copy, rounded up. Gradient fitting costs on line
// art (anti-aliased strokes) and nothing measurable on flat shapes; the
// figures hold with it. engine_bench prints every estimate next to its peak.
constexpr double kColourStacked = 34.0;        // 28.6 measured
constexpr double kColourCutout = 36.0;         // 30.4
constexpr double kBlackAndWhiteStacked = 6.0;  // 7.1
constexpr double kBlackAndWhiteCutout = 17.0;  // 15.6
constexpr double kWatershedStacked = 99.0;     // 78.7
constexpr double kWatershedCutout = 101.0;     // 80.7
constexpr double kCleanBands = 46.0;           // 37.8 stacked, 30.4 cutout

// The prepass's enlarged (or denoised) copy and its working rows, per
// traced pixel: 9.4 measured (black and white at upscale 2).
constexpr double kPrepassBytes = 10.0;

// Working bytes per traced pixel of the segmentation road a configuration takes.
double road_cost(const PLXConfig& config) {
    const bool cutout = config.hierarchical != PLX_HIERARCHICAL_STACKED;
    if (config.clustering == PLX_CLUSTERING_BINARY)
        return cutout ? kBlackAndWhiteCutout : kBlackAndWhiteStacked;
    // Watershed is also the costliest road, taken for anything unknown.
    if (config.clustering != PLX_CLUSTERING_COLOR) return cutout ? kWatershedCutout : kWatershedStacked;
    if (config.clean_bands) return kCleanBands;
    return cutout ? kColourCutout : kColourStacked;
}

double traced_scale(const PLXConfig& config) {
    if (config.prescaled) return 1.0;
    const double u = config.upscale;
    if (!std::isfinite(u) || u <= 1.0) return 1.0;
    return std::min(u, 4.0);
}

}  // namespace

uint64_t estimate_trace_bytes(uint32_t width, uint32_t height, const PLXConfig& config) {
    if (width == 0 || height == 0) return 0;
    const double pixels = double(width) * double(height);
    const double scale = traced_scale(config);
    // The prepass rounds each side; one more row and column covers that.
    const double traced = (std::round(double(width) * scale) + 1) * (std::round(double(height) * scale) + 1);
    const bool prepass = scale > 1.0 || config.denoise != 0;
    double bytes = kFixedBytes + 4.0 * pixels;  // the session's copy
    if (prepass) bytes += kPrepassBytes * traced;
    bytes += road_cost(config) * (prepass ? traced : pixels);
    constexpr double kMax = double(std::numeric_limits<uint64_t>::max());
    return bytes >= kMax ? std::numeric_limits<uint64_t>::max() : uint64_t(std::ceil(bytes));
}

}  // namespace plx
