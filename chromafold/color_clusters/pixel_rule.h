// The pixel stage of the clustering job written plainly: one list of pixels
// per cluster slot, every neighbour's colour read from the image and
// compared by color::same_color, a merge moving the smaller cluster into the
// larger. Runner::pixel_step, which carries colours along the row, compares
// all channels at once and skips runs of key pixels, leaves every slot, its
// pixels in order and its sums, and every pixel's index exactly as this
// does; the tests hold it to that on many images and settings. Slow: for
// reference only.
#pragma once

#include <cstdint>
#include <vector>

#include "chromafold/color_clusters/builder.h"
#include "chromafold/color_clusters/cluster.h"

namespace chromafold::color_clusters::plain {

struct Slots {
    std::vector<Cluster> clusters;  // slot 0 first; emptied slots stay
    std::vector<uint32_t> ci;       // every pixel's slot
};

// Pixel i of colour c joins slot k (w: the image width).
void join(Slots& r, uint32_t k, uint32_t i, uint32_t c, uint64_t w);
// Slot from's pixels (in order) and sums move to slot to.
void merge(Slots& r, uint32_t from, uint32_t to);
// Every slot as it stands after the pixel stage, before the area groups.
Slots pixel_stage(const image::format::Rgba8Image& im, const Builder& s);

}  // namespace chromafold::color_clusters::plain
