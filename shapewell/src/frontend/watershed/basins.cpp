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
#include <stdexcept>

#include "frontend/image_limits.h"

namespace shapewell::frontend::watershed {
namespace {

std::atomic<uint64_t> g_computed{0};

inline uint8_t chebyshev(const uint8_t* a, const uint8_t* b) {
    const int dr = std::abs(int{a[0]} - int{b[0]});
    const int dg = std::abs(int{a[1]} - int{b[1]});
    const int db = std::abs(int{a[2]} - int{b[2]});
    return static_cast<uint8_t>(std::max({dr, dg, db}));
}

inline uint32_t find_root(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Stable LSD radix sort of 0 .. m-1 by key: equal keys keep index order.
std::vector<uint32_t> order_by_key(const std::vector<uint64_t>& key) {
    const uint64_t m = key.size();
    std::vector<uint32_t> idx(m), idx2(m);
    std::vector<uint64_t> k1(key), k2(m);
    for (uint64_t i = 0; i < m; ++i) idx[i] = static_cast<uint32_t>(i);
    uint64_t top = 0;
    for (uint64_t v : key) top |= v;
    constexpr int kBits = 16;
    std::vector<uint64_t> bucket(uint64_t{1} << kBits);
    for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += kBits) {
        std::fill(bucket.begin(), bucket.end(), 0);
        for (uint64_t i = 0; i < m; ++i) ++bucket[(k1[i] >> shift) & 0xFFFF];
        if (std::count(bucket.begin(), bucket.end(), m) == 1) continue;  // one digit for all: nothing moves
        uint64_t run = 0;
        for (uint64_t& b : bucket) {
            const uint64_t c = b;
            b = run;
            run += c;
        }
        for (uint64_t i = 0; i < m; ++i) {
            const uint64_t slot = bucket[(k1[i] >> shift) & 0xFFFF]++;
            k2[slot] = k1[i];
            idx2[slot] = idx[i];
        }
        k1.swap(k2);
        idx.swap(idx2);
    }
    return idx;
}

}  // namespace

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

    // Weights and their histogram; entry 2p is p's right edge, 2p + 1 its lower edge.
    std::vector<uint8_t> weight(2 * n, 0);
    std::array<uint64_t, 256> offset{};
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) ++offset[weight[2 * p] = chebyshev(px + p * 4, px + (p + 1) * 4)];
            if (y + 1 < h) ++offset[weight[2 * p + 1] = chebyshev(px + p * 4, px + (p + w) * 4)];
        }
    }
    uint64_t edge_count = 0;
    for (uint64_t& o : offset) {
        const uint64_t c = o;
        o = edge_count;
        edge_count += c;
    }
    std::vector<uint32_t> sorted(edge_count);
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) sorted[offset[weight[2 * p]]++] = static_cast<uint32_t>(2 * p);
            if (y + 1 < h) sorted[offset[weight[2 * p + 1]]++] = static_cast<uint32_t>(2 * p + 1);
        }
    }

    // Kruskal: join k makes tree node n + k. Children are node numbers.
    const uint64_t joins = n - 1;
    std::vector<std::pair<uint32_t, uint32_t>> children(joins);
    std::vector<uint8_t> altitude(joins);
    out.edges.resize(joins);
    {
        std::vector<uint32_t> parent(n), stands(n);
        for (uint64_t p = 0; p < n; ++p) parent[p] = stands[p] = static_cast<uint32_t>(p);
        uint64_t k = 0;
        for (uint64_t i = 0; i < edge_count && k < joins; ++i) {
            const uint32_t e = sorted[i];
            const uint32_t a = e >> 1;
            const uint32_t b = (e & 1u) ? a + static_cast<uint32_t>(w) : a + 1;
            const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
            if (ra == rb) continue;
            altitude[k] = weight[e];
            children[k] = {stands[ra], stands[rb]};
            out.edges[k] = {a, b};
            parent[rb] = ra;
            stands[ra] = static_cast<uint32_t>(n + k);
            ++k;
        }
        if (k != joins) throw std::logic_error("watershed spanning tree is incomplete");
    }
    weight = {};
    sorted = {};

    // Areas, volumes and saliencies in one walk over the joins. A child's
    // volume reaches up to its parent's altitude; a joined child at its
    // parent's altitude stands for the larger volume of its own children.
    std::vector<uint32_t> area(joins, 0);
    std::vector<uint64_t> inner(joins, 0);     // sum of the children's volumes
    std::vector<uint64_t> larger(joins, 0);    // larger effective volume of the children
    out.saliency.resize(joins);
    for (uint64_t k = 0; k < joins; ++k) {
        const uint8_t alt = altitude[k];
        uint64_t effective[2];
        const uint32_t kids[2] = {children[k].first, children[k].second};
        for (int i = 0; i < 2; ++i) {
            const uint32_t c = kids[i];
            if (c < n) {  // leaf: area 1, altitude 0
                area[k] += 1;
                inner[k] += alt;
                effective[i] = alt;
            } else {
                const uint64_t kc = c - n;
                const uint64_t volume = inner[kc] + uint64_t{area[kc]} * static_cast<uint64_t>(alt - altitude[kc]);
                area[k] += area[kc];
                inner[k] += volume;
                effective[i] = altitude[kc] == alt ? larger[kc] : volume;
            }
        }
        larger[k] = std::max(effective[0], effective[1]);
        out.saliency[k] = std::min(effective[0], effective[1]);
    }
    children = {};
    altitude = {};
    area = {};
    inner = {};
    larger = {};

    out.order = order_by_key(out.saliency);
    return out;
}

}  // namespace shapewell::frontend::watershed
