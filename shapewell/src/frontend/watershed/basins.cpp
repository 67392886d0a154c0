// Basins in a few linear passes, the joins and one sort: edge weights taken
// by weight (equal weights in pixel order, right edge before lower edge);
// Kruskal joins with path halving, each join computing its saliency from
// what the two roots carry; a radix sort of the saliencies. Working memory
// stays near the size of the record itself.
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
#include "session/fill_until.h"
#include "session/steps.h"

namespace shapewell::frontend::watershed {
namespace {

std::atomic<uint64_t> g_computed{0};

inline uint8_t chebyshev(const uint8_t* a, const uint8_t* b) {
    const int dr = std::abs(int{a[0]} - int{b[0]});
    const int dg = std::abs(int{a[1]} - int{b[1]});
    const int db = std::abs(int{a[2]} - int{b[2]});
    return static_cast<uint8_t>(std::max({dr, dg, db}));
}

// Union-find entry of a pixel. While the pixel is a root, `area` is the
// pixel count of its component and `info` its larger children volume and
// altitude; once joined below another root they hold the number and the
// saliency of that join instead.
struct Node {
    uint64_t info;
    uint32_t parent;
    uint32_t area;
};

// The volume of a component flooded up to a parent at altitude `alt`;
// `larger_alt` is the larger volume of its two children << 8 | its own
// altitude (0 for a leaf). Volumes stay below 2^40, so both share a word.
inline uint64_t volume_at(uint32_t area, uint64_t larger_alt, uint64_t alt) {
    if (area == 1) return alt;
    return (larger_alt & 0xFF) == alt ? larger_alt >> 8 : uint64_t{area} * alt;
}

// Uninitialised scratch array: every entry is written before it is read,
// so the zero fill (and its page traffic) of a vector is skipped.
template <class T>
std::unique_ptr<T[]> scratch(uint64_t n) {
    return std::unique_ptr<T[]>(new T[n]);
}

}  // namespace

// An LSD radix sort of the indices alone, 16 key bits a pass, reading the
// keys through the indices: two index arrays instead of key-index pairs.
void detail::order_by_key(const std::vector<uint64_t>& key, std::vector<uint32_t>& order,
                          std::vector<uint32_t>& work, const CancelFlag& cancel) {
    const uint64_t m = key.size();
    uint64_t top = 0;
    for (uint64_t v : key) top |= v;
    order.resize(m);
    for (uint64_t i = 0; i < m; ++i) order[i] = static_cast<uint32_t>(i);
    std::vector<uint64_t> bucket(uint64_t{1} << 16);
    for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += 16) {
        if (cancel.cancelled()) return;
        std::fill(bucket.begin(), bucket.end(), 0);
        for (uint64_t i = 0; i < m; ++i) {
            if (cancel.cancelled_at(i)) return;
            ++bucket[(key[i] >> shift) & 0xFFFF];
        }
        // A digit every key shares moves nothing.
        if (std::find(bucket.begin(), bucket.end(), m) != bucket.end()) continue;
        uint64_t run = 0;
        for (uint64_t& b : bucket) run += std::exchange(b, run);
        work.resize(m);
        for (uint64_t i = 0; i < m; ++i) {
            if (cancel.cancelled_at(i)) return;
            const uint32_t idx = order[i];
            work[bucket[(key[idx] >> shift) & 0xFFFF]++] = idx;
        }
        order.swap(work);
    }
}

std::vector<uint32_t> detail::order_by_key(const std::vector<uint64_t>& key) {
    std::vector<uint32_t> order;
    std::vector<uint32_t> work;
    order_by_key(key, order, work);
    return order;
}

uint64_t basins_computed_count() {
    return g_computed.load(std::memory_order_relaxed);
}

Result<WatershedBasins> compute_basins(const ImageRecord& image, const CancelFlag& cancel) {
    g_computed.fetch_add(1, std::memory_order_relaxed);
    const uint64_t w = image.width, h = image.height;
    if (w == 0 || h == 0) return TraceError::empty_image();
    if (auto refused = refuse_oversized(w, h)) return *refused;

    WatershedBasins out;
    out.width = w;
    out.height = h;
    const uint64_t n = w * h;
    if (n == 1) return out;
    steps::begin(steps::Step::WatershedBasins, cancel);
    const uint8_t* px = image.pixels.data();

    // Weights and their histogram; entry 2p is p's right edge, 2p + 1 its
    // lower edge (entries of edges leaving the image are never read).
    auto weight = scratch<uint8_t>(2 * n);
    std::array<uint64_t, 256> count{};
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return TraceError::cancelled();
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            if (x + 1 < w) ++count[weight[2 * p] = chebyshev(px + p * 4, px + (p + 1) * 4)];
            if (y + 1 < h) ++count[weight[2 * p + 1] = chebyshev(px + p * 4, px + (p + w) * 4)];
        }
    }
    uint64_t edge_count = 0;
    for (uint64_t c : count) edge_count += c;

    // Kruskal joins in (weight, pixel, right before lower) order. What a
    // join needs of its two children lives in the node of the root that
    // stands for each. Leaves sit at altitude 0, so a child flooded up to
    // the join's altitude holds area x altitude; a joined child already at
    // that altitude stands instead for the larger volume of its own
    // children. The smaller of the two is the saliency. A root that goes
    // below another keeps that join's saliency and number in the slots it
    // no longer needs; they are put in join order afterwards.
    const uint64_t joins = n - 1;
    auto node = scratch<Node>(n);
    for (uint64_t p = 0; p < n; ++p) {
        if (cancel.cancelled_at(p)) return TraceError::cancelled();
        node[p] = {0, static_cast<uint32_t>(p), 1};
    }
    auto code = scratch<uint32_t>(joins);  // edge number of every join
    uint64_t k = 0;
    uint32_t last_root = 0;
    auto join = [&](uint32_t e, uint64_t alt) {
        const uint32_t a = e >> 1;
        const uint32_t b = (e & 1u) ? a + static_cast<uint32_t>(w) : a + 1;
        uint32_t ra = a, rb = b;
        while (node[ra].parent != ra) ra = node[ra].parent = node[node[ra].parent].parent;
        while (node[rb].parent != rb) rb = node[rb].parent = node[node[rb].parent].parent;
        if (ra == rb) return;
        const uint64_t va = volume_at(node[ra].area, node[ra].info, alt);
        const uint64_t vb = volume_at(node[rb].area, node[rb].info, alt);
        code[k] = e;
        node[ra].area += node[rb].area;
        node[ra].info = (std::max(va, vb) << 8) | alt;
        node[rb] = {std::min(va, vb), ra, static_cast<uint32_t>(k)};
        last_root = ra;
        ++k;
    };
    // Weights are taken in runs of consecutive values whose edges fit one
    // bounded buffer, counted into it in pixel order; a weight with more
    // edges than the buffer holds is walked straight from the weights. Each
    // run costs one pass over the weights instead of a list of every edge.
    const uint64_t room = std::max<uint64_t>(edge_count / 4, 1);
    std::vector<uint32_t> run_edges;
    for (int lo = 0; lo < 256 && k < joins;) {
        if (count[lo] == 0) {
            ++lo;
            continue;
        }
        int hi = lo + 1;
        uint64_t in_run = count[lo];
        while (hi < 256 && in_run + count[hi] <= room) in_run += count[hi++];
        if (hi == lo + 1 && in_run > room) {
            const uint8_t wt = static_cast<uint8_t>(lo);
            for (uint64_t y = 0; y < h && k < joins; ++y) {
                if (cancel.cancelled()) return TraceError::cancelled();
                for (uint64_t x = 0; x < w; ++x) {
                    const uint64_t p = y * w + x;
                    if (x + 1 < w && weight[2 * p] == wt) join(static_cast<uint32_t>(2 * p), wt);
                    if (y + 1 < h && weight[2 * p + 1] == wt) join(static_cast<uint32_t>(2 * p + 1), wt);
                }
            }
        } else {
            std::array<uint64_t, 257> start{};
            for (int wt = lo; wt < hi; ++wt) start[wt + 1] = start[wt] + count[wt];
            std::array<uint64_t, 256> next = {};
            for (int wt = lo; wt < hi; ++wt) next[wt] = start[wt];
            if (!resize_until(run_edges, in_run, 0u, cancel)) return TraceError::cancelled();
            for (uint64_t y = 0; y < h; ++y) {
                if (cancel.cancelled()) return TraceError::cancelled();
                for (uint64_t x = 0; x < w; ++x) {
                    const uint64_t p = y * w + x;
                    uint8_t wt;
                    if (x + 1 < w && (wt = weight[2 * p]) >= lo && wt < hi)
                        run_edges[next[wt]++] = static_cast<uint32_t>(2 * p);
                    if (y + 1 < h && (wt = weight[2 * p + 1]) >= lo && wt < hi)
                        run_edges[next[wt]++] = static_cast<uint32_t>(2 * p + 1);
                }
            }
            // Once n - 1 joins are made every further edge closes a cycle.
            for (int wt = lo; wt < hi && k < joins; ++wt) {
                for (uint64_t i = start[wt]; i < start[wt + 1] && k < joins; ++i) {
                    if (cancel.cancelled_at(i)) return TraceError::cancelled();
                    join(run_edges[i], static_cast<uint64_t>(wt));
                }
            }
        }
        lo = hi;
    }
    if (k != joins) throw std::logic_error("watershed spanning tree is incomplete");
    weight.reset();
    run_edges = {};

    // Saliencies from pixel slots to join order (the last root joined
    // nothing below another).
    node[last_root].area = static_cast<uint32_t>(joins);
    if (!resize_until(out.saliency, joins, uint64_t{0}, cancel)) return TraceError::cancelled();
    for (uint64_t p = 0; p < n; ++p) {
        if (cancel.cancelled_at(p)) return TraceError::cancelled();
        if (node[p].area < joins) out.saliency[node[p].area] = node[p].info;
    }
    node.reset();

    out.edges.reserve(joins);
    for (uint64_t j = 0; j < joins; ++j) {
        if (cancel.cancelled_at(j)) return TraceError::cancelled();
        const uint32_t a = code[j] >> 1;
        out.edges.emplace_back(a, (code[j] & 1u) ? a + static_cast<uint32_t>(w) : a + 1);
    }
    code.reset();

    std::vector<uint32_t> work;
    detail::order_by_key(out.saliency, out.order, work, cancel);
    if (cancel.cancelled()) return TraceError::cancelled();
    return out;
}

}  // namespace shapewell::frontend::watershed
