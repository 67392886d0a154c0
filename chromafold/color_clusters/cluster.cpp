/*
 * Derives a cluster's mean colour, mask, edge pixel count and surrounding clusters from pixel
 * indices. Each call works its answer out afresh and leaves the cluster as it was. The perimeter
 * is counted on the mask with holes cleared, so pixels beside a hole count too, while the
 * neighbour search reads the index array instead.
 */
#include "chromafold/color_clusters/cluster.h"

#include <algorithm>
#include <stdexcept>

namespace chromafold::color_clusters {

color::Rgba8 ColorSum::mean() const {
    if (count == 0) throw std::logic_error("mean colour of an empty cluster");
    if (count < (uint64_t{1} << 32)) {
        // Sums (at most 255 x count < 2^40) and count are exact doubles and
        // the quotient is below 256 with a fraction of at least 1 / count,
        // so the rounded division never crosses an integer: floor is exact.
        const double c = static_cast<double>(count);
        // The cast drops the fraction: a sum of 509 over 2 pixels is 254.5 and gives 254.
        auto q = [c](uint64_t s) { return static_cast<uint8_t>(static_cast<double>(s) / c); };
        return {q(r), q(g), q(b), q(a)};
    }
    return {static_cast<uint8_t>(r / count), static_cast<uint8_t>(g / count), static_cast<uint8_t>(b / count),
            static_cast<uint8_t>(a / count)};
}

namespace cluster {

// An index splits into column and row by the image width, then shifts by the rectangle's corner:
// with width 10 and corner (2, 1), index 23 is pixel (3, 2) and lands on (1, 1).
BinaryImage to_binary_image(const Cluster& c, uint64_t width, bool remove_holes) {
    if (width == 0) throw std::logic_error("cluster mask of an image without width");
    const int64_t w = std::max<int64_t>(c.rect.width(), 0), h = std::max<int64_t>(c.rect.height(), 0);
    BinaryImage out(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    auto put = [&](uint32_t i, bool v) {
        const int64_t x = static_cast<int64_t>(i % width) - c.rect.left;
        const int64_t y = static_cast<int64_t>(i / width) - c.rect.top;
        if (x < 0 || y < 0 || x >= w || y >= h) throw std::logic_error("cluster pixel outside its rectangle");
        out.set(static_cast<uint64_t>(x), static_cast<uint64_t>(y), v);
    };
    for (uint32_t i : c.indices) put(i, true);
    // Holes are cleared last, so a pixel in both lists ends up clear.
    if (remove_holes)
        for (uint32_t i : c.holes) put(i, false);
    return out;
}

uint64_t perimeter(const Cluster& c, uint64_t width) {
    const BinaryImage b = to_binary_image(c, width, true);
    const int64_t w = static_cast<int64_t>(b.width()), h = static_cast<int64_t>(b.height());
    uint64_t n = 0;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            if (!b.get(x, y)) continue;
            // The border tests come first and end the check there, so the four reads stay inside
            // the mask. A full 3x3 block counts 8, all but its centre.
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1 || !b.get(x - 1, y) || !b.get(x + 1, y) ||
                !b.get(x, y - 1) || !b.get(x, y + 1))
                ++n;
        }
    return n;
}

std::vector<uint32_t> neighbours(std::span<const uint32_t> pixels, std::span<const uint32_t> ci,
                                 uint64_t width, uint64_t height) {
    std::vector<uint32_t> out;
    if (pixels.empty() || width == 0) return out;
    const uint32_t own = ci[pixels.front()];
    auto look = [&](uint64_t q) {
        const uint32_t c = ci[q];
        if (c != 0 && c != own) out.push_back(c);
    };
    for (uint32_t p : pixels) {
        const uint64_t x = p % width, y = p / width;
        if (y > 0) look(p - width);
        if (y + 1 < height) look(p + width);
        // The column tests keep a row's first and last pixels from taking pixels of the adjacent
        // rows as side neighbours.
        if (x > 0) look(p - 1);
        if (x + 1 < width) look(p + 1);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace cluster
}  // namespace chromafold::color_clusters
