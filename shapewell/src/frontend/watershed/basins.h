// Watershed basins: the minimum spanning tree of the 4-connected pixel grid
// (edge weight = Chebyshev distance of the two RGB colours), with the
// flooding saliency of every tree edge and the edges ordered by it. Depends
// on the pixels alone, so a session computes it once and keeps it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "session/stages.h"

namespace shapewell::frontend::watershed {

struct WatershedBasins {
    // Tree edges in the order they joined two components; a < b, b = a + 1
    // (horizontal) or a + width (vertical).
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    // Per edge: volume of the smaller of the two basins it joins.
    std::vector<uint64_t> saliency;
    // 0 .. n-2 sorted by (saliency, index) ascending.
    std::vector<uint32_t> order;
    uint64_t width = 0;
    uint64_t height = 0;

    friend bool operator==(const WatershedBasins&, const WatershedBasins&) = default;
};

// TraceError::Kind::EmptyImage for an empty image; an image of 2^31 pixels or more is
// refused ("unsupported: ..."). A 1 x 1 image gives three empty arrays.
// Alpha is not read. Once `cancel` is set it gives up within a band of rows
// or a share of the joins: TraceError::cancelled(), no basins.
Result<WatershedBasins> compute_basins(const ImageRecord& image, const CancelFlag& cancel = CancelFlag());

// How many times compute_basins has run in this process (all threads): lets
// tests see that cached basins are reused rather than recomputed.
uint64_t basins_computed_count();

namespace detail {
// 0 .. m-1 ordered by (key[i], i) ascending (the basins' `order`).
std::vector<uint32_t> order_by_key(const std::vector<uint64_t>& key);
// The same into `order`, with `work` as scratch space (both resized);
// once `cancel` is set it stops between passes, `order` unfinished.
void order_by_key(const std::vector<uint64_t>& key, std::vector<uint32_t>& order, std::vector<uint32_t>& work,
                  const CancelFlag& cancel = CancelFlag());
}  // namespace detail

}  // namespace shapewell::frontend::watershed
