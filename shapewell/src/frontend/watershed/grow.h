// Region growing on cached basins: cut the saliency ordering at about
// 2^(detail / 25.5) basins, label them, refine blended boundary pixels,
// absorb small detached fragments, merge basins below `area` pixels and
// neighbours closer than `layer_difference`, then emit the layered regions:
// the whole image, coarser merge-tree nodes within a 3 x n pixel budget, and
// every final region on top.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "frontend/watershed/basins.h"

namespace shapewell::frontend::watershed {

using MeanColour = std::array<uint32_t, 3>;
using ColourSums = std::array<uint64_t, 3>;

// `image` must be the image the basins were made from (same size), else
// std::logic_error. Colours come from red, green and blue; alpha is ignored.
// Once `cancel` is set it gives up within a band of work: no regions.
Segmentation grow_regions(const WatershedBasins& basins, const ImageRecord& image, uint32_t detail,
                          uint64_t area, uint8_t layer_difference, const CancelFlag& cancel = CancelFlag());

// Whether boundary pixel p should move to a neighbouring basin, and where:
// to the neighbour label (left, right, up, down; a missing neighbour stands
// as p itself) whose mean is nearer than every earlier choice, provided p's
// colour lies between that mean and its own basin's or another neighbour's
// (L1 detour at most 16). Returns (false, own label) otherwise.
std::pair<bool, uint32_t> refine_pixel(uint64_t p, const std::vector<uint32_t>& labels,
                                       const std::vector<MeanColour>& means, const ImageRecord& image,
                                       uint64_t width, uint64_t height);

// (L1 distance between the fragment's truncated mean and candidate's, candidate).
std::pair<uint64_t, uint32_t> fragment_distance(const ColourSums& fragment_sums, uint64_t fragment_size,
                                                const std::vector<ColourSums>& sums,
                                                const std::vector<uint64_t>& counts, uint32_t candidate);

// Pixels of each final region as row runs: region i owns
// runs[run_offsets[i] .. run_offsets[i + 1]), and bounds[i] is its bounding
// rectangle {x0, y0, x1, y1}, inclusive (unused for an empty region).
struct RegionPixels {
    struct Run {
        uint32_t y, x0, x1;  // x1 exclusive
    };
    std::vector<uint64_t> run_offsets;
    std::vector<Run> runs;
    std::vector<std::array<uint32_t, 4>> bounds;
};

struct NodeMask {
    chromafold::BinaryImage mask;
    int32_t origin_x = 0;
    int32_t origin_y = 0;
};

// Mask of merge-tree node v (leaves 0 .. K-1 are the final regions, node
// K + j has children[j]): the union of the final regions below it, cropped
// to their bounding rectangle. Walks the tree with an explicit stack.
NodeMask node_mask(uint32_t v, const std::vector<std::pair<uint32_t, uint32_t>>& children,
                   const RegionPixels& lists);

}  // namespace shapewell::frontend::watershed
