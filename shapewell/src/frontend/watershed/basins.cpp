// Basins in three linear passes and one sort: edge weights counted into 256
// buckets (stable, so equal weights keep pixel order, right edge before
// lower edge); Kruskal joins with path halving building the merge tree;
// one ascending walk over the joins computing areas, flooded volumes and
// saliencies (children always precede their parent); a radix sort of the
// saliencies.
#include "frontend/watershed/basins.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>
#include <stdexcept>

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
    radix_sort(pairs, 0, bits - 1, [](const std::pair<uint64_t, uint32_t>& v, int shift) { return (v.first >> shift) & 0xFFFF; });
    for (uint64_t i = 0; i < m; ++i) order[i] = pairs[i].second;
}

std::vector<uint32_t> detail::order_by_key(const std::vector<uint64_t>& key) {
    std::vector<uint32_t> order;
    std::vector<uint64_t> work;
    order_by_key(key, order, work);
    return order;
}

uint64_t basins_computed_count() { return g_computed.load(std::memory_order_relaxed); }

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
    for (uint64_t& o : offset) edge_count += std::exchange(o, edge_count);
    // Room for 2(n - 1) entries (at least edge_count): reused below.
    std::vector<uint32_t> sorted(2 * (n - 1));
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) sorted[offset[weight[2 * p]]++] = static_cast<uint32_t>(2 * p);
            if (y + 1 < h) sorted[offset[weight[2 * p + 1]]++] = static_cast<uint32_t>(2 * p + 1);
        }
    }

    // Kruskal: join k makes tree node n + k, with children (node numbers)
    // packed as a << 32 | b. Scratch arrays are reused by later phases so
    // the call touches as little fresh memory as it can.
    const uint64_t joins = n - 1;
    std::vector<uint64_t> children(joins);
    auto altitude = scratch<uint8_t>(joins);
    std::vector<uint32_t> parent(n), stands(n);
    out.edges.resize(joins);
    {
        for (uint64_t p = 0; p < n; ++p) parent[p] = stands[p] = static_cast<uint32_t>(p);
        uint64_t k = 0;
        // Once n - 1 joins are made every further edge closes a cycle.
        for (uint64_t i = 0; i < edge_count && k < joins; ++i) {
            const uint32_t e = sorted[i];
            const uint32_t a = e >> 1;
            const uint32_t b = (e & 1u) ? a + static_cast<uint32_t>(w) : a + 1;
            uint32_t ra = a, rb = b;
            while (parent[ra] != ra) ra = parent[ra] = parent[parent[ra]];
            while (parent[rb] != rb) rb = parent[rb] = parent[parent[rb]];
            if (ra == rb) continue;
            altitude[k] = weight[e];
            children[k] = (uint64_t{stands[ra]} << 32) | stands[rb];
            out.edges[k] = {a, b};
            parent[rb] = ra;
            stands[ra] = static_cast<uint32_t>(n + k);
            ++k;
        }
        if (k != joins) throw std::logic_error("watershed spanning tree is incomplete");
    }
    weight.reset();

    // Saliencies in one walk over the joins (children always precede their
    // parent). Leaves sit at altitude 0, so a node flooded up to its
    // parent's altitude holds area x that altitude; a joined child at its
    // parent's altitude stands instead for the larger volume of its own
    // children (kept as two 32-bit halves in the sorted-edge array).
    std::vector<uint32_t>& area = parent;
    std::vector<uint32_t>& larger = sorted;
    auto larger_of = [&](uint64_t k) { return (uint64_t{larger[2 * k]} << 32) | larger[2 * k + 1]; };
    out.saliency.resize(joins);
    for (uint64_t k = 0; k < joins; ++k) {
        const uint8_t alt = altitude[k];
        uint64_t volume[2];
        uint32_t sum = 0;
        const uint32_t kids[2] = {static_cast<uint32_t>(children[k] >> 32), static_cast<uint32_t>(children[k])};
        for (int i = 0; i < 2; ++i) {
            const uint32_t c = kids[i];
            if (c < n) {
                sum += 1;
                volume[i] = alt;
            } else {
                const uint64_t kc = c - n;
                sum += area[kc];
                volume[i] = altitude[kc] == alt ? larger_of(kc) : uint64_t{area[kc]} * alt;
            }
        }
        area[k] = sum;
        const uint64_t big = std::max(volume[0], volume[1]);
        larger[2 * k] = static_cast<uint32_t>(big >> 32);
        larger[2 * k + 1] = static_cast<uint32_t>(big);
        out.saliency[k] = std::min(volume[0], volume[1]);
    }
    altitude.reset();
    parent = {};
    sorted = {};

    out.order = std::move(stands);
    detail::order_by_key(out.saliency, out.order, children);
    return out;
}

}  // namespace shapewell::frontend::watershed
