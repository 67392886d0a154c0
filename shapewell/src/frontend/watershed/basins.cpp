// Basins in two linear passes, the joins and one sort: edge weights counted
// into 256 buckets (stable, so equal weights keep pixel order, right edge
// before lower edge); Kruskal joins with path halving, each join computing
// its saliency from what the two roots carry; a radix sort of the saliencies.
#include "frontend/watershed/basins.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include "frontend/image_limits.h"
#include "frontend/watershed/radix_sort.h"

namespace shapewell::frontend::watershed {
namespace {

std::atomic<uint64_t> g_computed{0};

inline uint8_t chebyshev(const uint8_t* a, const uint8_t* b) {
    const int dr = std::abs(int{a[0]} - int{b[0]});
    const int dg = std::abs(int{a[1]} - int{b[1]});
    const int db = std::abs(int{a[2]} - int{b[2]});
    return static_cast<uint8_t>(std::max({dr, dg, db}));
}

// What a join needs of the tree node that currently stands for a root:
// its area, its altitude and, for a joined node, the larger volume of its
// two children (volumes stay below 2^40, so they share a word with the altitude).
struct RootInfo {
    uint64_t larger_alt;  // larger children volume << 8 | altitude; 0 for a leaf
    uint32_t parent;      // union-find parent
    uint32_t area;        // pixels below the node; 1 for a leaf

    // The node's volume flooded up to a parent at altitude `alt`.
    uint64_t volume_at(uint64_t alt) const {
        if (area == 1) return alt;
        return (larger_alt & 0xFF) == alt ? larger_alt >> 8 : uint64_t{area} * alt;
    }
};

// Uninitialised scratch array: every entry is written before it is read,
// so the zero fill (and its page traffic) of a vector is skipped.
template <class T>
std::unique_ptr<T[]> scratch(uint64_t n) {
    return std::unique_ptr<T[]>(new T[n]);
}

}  // namespace

void detail::order_by_key(const std::vector<uint64_t>& key, std::vector<uint32_t>& order,
                          std::vector<uint64_t>& work) {
    const uint64_t m = key.size();
    uint64_t top = 0;
    for (uint64_t v : key) top |= v;
    int bits = 0;
    while (bits < 64 && (top >> bits) != 0) ++bits;
    order.resize(m);
    if (bits <= 32) {
        // Key and index in one word, key in the high half.
        work.resize(m);
        for (uint64_t i = 0; i < m; ++i) work[i] = (key[i] << 32) | i;
        radix_sort(work, 32, 32 + bits - 1, [](uint64_t v, int shift) { return (v >> shift) & 0xFFFF; });
        for (uint64_t i = 0; i < m; ++i) order[i] = static_cast<uint32_t>(work[i]);
        return;
    }
    std::vector<std::pair<uint64_t, uint32_t>> pairs(m);
    for (uint64_t i = 0; i < m; ++i) pairs[i] = {key[i], static_cast<uint32_t>(i)};
    radix_sort(pairs, 0, bits - 1,
               [](const std::pair<uint64_t, uint32_t>& v, int shift) { return (v.first >> shift) & 0xFFFF; });
    for (uint64_t i = 0; i < m; ++i) order[i] = pairs[i].second;
}

std::vector<uint32_t> detail::order_by_key(const std::vector<uint64_t>& key) {
    std::vector<uint32_t> order;
    std::vector<uint64_t> work;
    order_by_key(key, order, work);
    return order;
}

uint64_t basins_computed_count() {
    return g_computed.load(std::memory_order_relaxed);
}

Result<WatershedBasins> compute_basins(const ImageRecord& image) {
    g_computed.fetch_add(1, std::memory_order_relaxed);
    const uint64_t w = image.width, h = image.height;
    if (w == 0 || h == 0) return TraceError::empty_image();
    if (auto refused = refuse_oversized(w, h)) return *refused;

    WatershedBasins out;
    out.width = w;
    out.height = h;
    const uint64_t n = w * h;
    if (n == 1) return out;
    const uint8_t* px = image.pixels.data();

    // Weights and their histogram; entry 2p is p's right edge, 2p + 1 its
    // lower edge (entries of edges leaving the image are never read).
    auto weight = scratch<uint8_t>(2 * n);
    std::array<uint64_t, 256> offset{};
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) ++offset[weight[2 * p] = chebyshev(px + p * 4, px + (p + 1) * 4)];
            if (y + 1 < h) ++offset[weight[2 * p + 1] = chebyshev(px + p * 4, px + (p + w) * 4)];
        }
    }
    uint64_t edge_count = 0;
    std::array<uint64_t, 257> bucket_start{};
    for (int wt = 0; wt < 256; ++wt) {
        bucket_start[wt] = edge_count;
        edge_count += std::exchange(offset[wt], edge_count);
    }
    bucket_start[256] = edge_count;
    std::vector<uint32_t> sorted(edge_count);
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) sorted[offset[weight[2 * p]]++] = static_cast<uint32_t>(2 * p);
            if (y + 1 < h) sorted[offset[weight[2 * p + 1]]++] = static_cast<uint32_t>(2 * p + 1);
        }
    }
    weight.reset();

    // Kruskal joins, bucket by bucket so the weight is the bucket's. The
    // merge tree itself is never stored: what a join needs of its two
    // children lives with the root that stands for each (read right after
    // finding that root, so it is at hand). Leaves sit at altitude 0, so a
    // child flooded up to the join's altitude holds area x altitude; a
    // joined child already at that altitude stands instead for the larger
    // volume of its own children. The smaller of the two is the saliency.
    const uint64_t joins = n - 1;
    out.edges.resize(joins);
    out.saliency.resize(joins);
    {
        auto root = scratch<RootInfo>(n);
        for (uint64_t p = 0; p < n; ++p) root[p] = {0, static_cast<uint32_t>(p), 1};
        uint64_t k = 0;
        for (int wt = 0; wt < 256 && k < joins; ++wt) {
            const uint64_t alt = static_cast<uint64_t>(wt);
            // Once n - 1 joins are made every further edge closes a cycle.
            for (uint64_t i = bucket_start[wt]; i < bucket_start[wt + 1] && k < joins; ++i) {
                const uint32_t e = sorted[i];
                const uint32_t a = e >> 1;
                const uint32_t b = (e & 1u) ? a + static_cast<uint32_t>(w) : a + 1;
                uint32_t ra = a, rb = b;
                while (root[ra].parent != ra) ra = root[ra].parent = root[root[ra].parent].parent;
                while (root[rb].parent != rb) rb = root[rb].parent = root[root[rb].parent].parent;
                if (ra == rb) continue;
                RootInfo& ia = root[ra];
                RootInfo& ib = root[rb];
                const uint64_t va = ia.volume_at(alt), vb = ib.volume_at(alt);
                out.edges[k] = {a, b};
                out.saliency[k] = std::min(va, vb);
                ia.area += ib.area;
                ia.larger_alt = (std::max(va, vb) << 8) | alt;
                ib.parent = ra;
                ++k;
            }
        }
        if (k != joins) throw std::logic_error("watershed spanning tree is incomplete");
    }
    sorted = {};

    std::vector<uint64_t> work;
    detail::order_by_key(out.saliency, out.order, work);
    return out;
}

}  // namespace shapewell::frontend::watershed
