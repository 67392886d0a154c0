// A colour cluster: its pixels, the pixels of layers promoted inside it, its
// bounding box and colour sums; and the per-cluster helpers of the
// clustering (mask, perimeter, neighbouring clusters).
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "chromafold/binary_image.h"
#include "chromafold/color.h"
#include "chromafold/rect.h"

namespace chromafold::color_clusters {

// Channel sums and pixel count, 64-bit so that no image size can overflow
// them.
struct ColorSum {
    uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;

    void add_pixel(uint32_t rgba) {
        r += rgba & 0xFFu;
        g += (rgba >> 8) & 0xFFu;
        b += (rgba >> 16) & 0xFFu;
        a += rgba >> 24;
        ++count;
    }
    void add(const ColorSum& o) {
        r += o.r;
        g += o.g;
        b += o.b;
        a += o.a;
        count += o.count;
    }
    // floor(sum / count) per channel. Throws std::logic_error on count 0.
    color::Rgba8 mean() const;

    friend bool operator==(const ColorSum&, const ColorSum&) = default;
};

struct Cluster {
    std::vector<uint32_t> indices;  // pixel indices y * width + x, in joining order
    std::vector<uint32_t> holes;    // pixels of layers promoted inside this cluster
    Rect rect;
    ColorSum sum;      // over `indices`
    ColorSum residue;  // the cluster's own colour once layers are lifted out
};

namespace cluster {

// Mask over the cluster's rectangle with the pixels of `indices` set and,
// with `remove_holes`, the pixels of `holes` cleared again.
BinaryImage to_binary_image(const Cluster& cluster, uint64_t width, bool remove_holes);

// Set pixels of the hole-free mask that lie on its rectangle's edge or have a
// clear 4-neighbour.
uint64_t perimeter(const Cluster& cluster, uint64_t width);

// Distinct cluster indices, ascending, of the 4-neighbours of `pixels`,
// leaving out 0 and the cluster of the first pixel.
std::vector<uint32_t> neighbours(std::span<const uint32_t> pixels, std::span<const uint32_t> cluster_indices,
                                 uint64_t width, uint64_t height);

// Colour difference |dr| + |dg| + |db| of two mean colours.
inline int64_t difference(color::Rgba8 a, color::Rgba8 b) {
    auto d = [](uint8_t x, uint8_t y) { return x > y ? int64_t{x} - y : int64_t{y} - x; };
    return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

struct Candidate {
    uint32_t index = 0;  // cluster index
    color::Rgba8 mean;   // its mean colour
};

struct Target {
    uint32_t index = 0;
    int64_t difference = 0;
};

// The merge target among `items` (ascending cluster indices index_of(item)
// with mean colours mean_of(item), at least one): the smallest key
// difference x 65535 + index, the earlier candidate winning equal keys. The
// key is one number, not the pair, so a candidate 65535 indices lower can
// win over one whose colour is one step closer.
template <class T, class IndexOf, class MeanOf>
Target pick_target_of(color::Rgba8 own, std::span<const T> items, IndexOf index_of, MeanOf mean_of) {
    if (items.empty()) throw std::logic_error("no merge target among no candidates");
    Target best;
    int64_t best_key = 0;
    for (size_t n = 0; n < items.size(); ++n) {
        const uint32_t index = index_of(items[n]);
        const int64_t d = difference(own, mean_of(items[n]));
        const int64_t key = d * 65535 + index;
        if (n == 0 || key < best_key) {
            best_key = key;
            best = {index, d};
        }
    }
    return best;
}

// The same over candidates that carry their mean colours.
inline Target pick_target(color::Rgba8 own, std::span<const Candidate> candidates) {
    return pick_target_of(
        own, candidates, [](const Candidate& c) { return c.index; },
        [](const Candidate& c) { return c.mean; });
}

}  // namespace cluster
}  // namespace chromafold::color_clusters
