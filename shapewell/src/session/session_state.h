// What a session keeps between traces: its image and the caches that let
// a re-trace with changed fitting or output settings skip segmentation
// and the region passes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ir/records.h"
#include "session/engine_config.h"

namespace shapewell::frontend::watershed {
struct WatershedBasins;
}

namespace shapewell::session {

// Every setting that shapes a segmentation, whatever the front end.
struct SegmentationKey {
    uint64_t filter_speckle = 0;
    double adaptive_t = 0.0;
    double upscale = 1.0;  // effective
    int32_t color_precision = 0;
    int32_t layer_difference = 0;
    uint32_t adaptive_window = 0;
    uint32_t watershed_detail = 0;
    uint8_t binary_threshold = 0;
    uint8_t denoise = 0;
    uint8_t clustering = 0;
    bool binary_adaptive = false;
    bool prescaled = false;

    static SegmentationKey of(const EngineConfig& config);
    friend bool operator==(const SegmentationKey&, const SegmentationKey&) = default;
};

// The segmentation key plus every setting the region passes read.
struct RegionPassKey {
    SegmentationKey segmentation;
    std::optional<uint64_t> max_colors;
    std::vector<Rgba> custom_palette;
    std::optional<uint32_t> gradient_threshold;  // override x 100, rounded, 0 ... 65535
    uint32_t gradient_stops = 0;
    bool hierarchical = false;
    bool fit_gradients = false;
    bool merge_regions = false;
    bool clean_bands = false;
    bool group_by_fill = false;

    static RegionPassKey of(const EngineConfig& config);
    friend bool operator==(const RegionPassKey&, const RegionPassKey&) = default;
};

template <class Key>
struct CacheEntry {
    Key key;
    Segmentation segmentation;
};

struct SessionState {
    RgbaImage image;  // never changes after the session is made
    std::optional<CacheEntry<SegmentationKey>> segmentation;
    std::optional<CacheEntry<RegionPassKey>> region_passes;
    // Depends on the image only, so kept for the whole session once made.
    std::shared_ptr<const frontend::watershed::WatershedBasins> basins;
    // Made for one trace: each stage's input is let go of once the next
    // stage has it, and nothing is kept for a later trace (which still
    // works, only without reuse).
    bool single_trace = false;
};

}  // namespace shapewell::session
