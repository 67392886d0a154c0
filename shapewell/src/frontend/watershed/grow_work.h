// Working state shared by the two halves of grow_regions (basin growing,
// then merging and layers). Internal to the watershed.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/watershed/grow.h"

namespace shapewell::frontend::watershed::detail {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

struct GrowWork {
    const WatershedBasins& basins;
    const ImageRecord& image;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t n = 0;
    std::vector<uint32_t> label;   // basin of every pixel
    std::vector<uint64_t> count;   // per basin: pixels carrying its label
    std::vector<ColourSums> sums;  // per basin: RGB sums of those pixels
    // Once set, each step gives up at its next check and the work is left
    // unfinished; grow_regions then returns no regions.
    CancelFlag cancel;
};

inline uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Channel sums over a count, truncated; a zero count (never reached) gives black.
inline MeanColour mean_of(const ColourSums& s, uint64_t count) {
    if (count == 0) return {0, 0, 0};
    return {static_cast<uint32_t>(s[0] / count), static_cast<uint32_t>(s[1] / count),
            static_cast<uint32_t>(s[2] / count)};
}

// Boundary refinement: up to four passes; returns the touched pixels
// (unsorted, with repeats), or what it has when cancelled.
std::vector<uint32_t> refine_boundaries(GrowWork& work);

// Fragment absorption: absorbs detached pieces of at most 16 pixels found from `touched`.
void absorb_fragments(GrowWork& work, std::vector<uint32_t> touched);

// The second half: merging small and similar basins, final regions, layers;
// no regions when cancelled.
Segmentation merge_and_layer(GrowWork& work, uint64_t area, uint8_t layer_difference);

}  // namespace shapewell::frontend::watershed::detail
