// Merging and layers: small basins join their most similar neighbour,
// neighbours of nearly equal colour merge (most similar first, smaller into
// larger), the survivors become the final regions, and the region list is
// layered as the whole image, coarse merge-tree nodes within a budget of
// 3 x n pixels, then every final region.
//
// Both merge sweeps only depend on the set of distinct neighbouring root
// pairs (choices are settled by distance and label, never by list order),
// so each sweep first maps the adjacency pairs to their roots and drops
// duplicates: the same merges on a list that shrinks as basins merge.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#include "frontend/watershed/grow_work.h"
#include "frontend/watershed/radix_sort.h"
#include "session/steps.h"

namespace shapewell::frontend::watershed {
namespace detail {
namespace {

inline uint64_t absdiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

inline uint64_t l1(const MeanColour& a, const MeanColour& b) {
    return absdiff(a[0], b[0]) + absdiff(a[1], b[1]) + absdiff(a[2], b[2]);
}

inline uint64_t chebyshev(const MeanColour& a, const MeanColour& b) {
    return std::max({absdiff(a[0], b[0]), absdiff(a[1], b[1]), absdiff(a[2], b[2])});
}

inline uint64_t pack(uint32_t lo, uint32_t hi) {
    return (uint64_t{lo} << 32) | hi;
}
inline uint32_t lo_of(uint64_t pair) {
    return static_cast<uint32_t>(pair >> 32);
}
inline uint32_t hi_of(uint64_t pair) {
    return static_cast<uint32_t>(pair);
}

// The basins after merging: a union-find whose roots carry count and sums.
struct BasinForest {
    std::vector<uint32_t> parent;
    std::vector<uint64_t>& count;
    std::vector<ColourSums>& sums;

    uint32_t root(uint32_t x) { return find_root(parent, x); }
    MeanColour mean(uint32_t r) const { return mean_of(sums[r], count[r]); }
    // Both must be roots.
    void merge(uint32_t from, uint32_t into) {
        parent[from] = into;
        count[into] += count[from];
        for (int c = 0; c < 3; ++c) sums[into][c] += sums[from][c];
    }
};

// Adjacency: distinct unordered pairs of 4-neighbouring pixels' labels. A
// pair equal to the one just added is skipped early (borders repeat it).
// None when cancelled.
std::vector<uint64_t> adjacency(const GrowWork& w) {
    std::vector<uint64_t> pairs;
    uint64_t last = UINT64_MAX;
    auto add = [&](uint32_t a, uint32_t b) {
        const uint64_t pr = pack(std::min(a, b), std::max(a, b));
        if (pr != last) pairs.push_back(last = pr);
    };
    for (uint64_t y = 0; y < w.height; ++y) {
        if (w.cancel.cancelled()) return {};
        for (uint64_t x = 0; x < w.width; ++x) {
            const uint64_t p = y * w.width + x;
            const uint32_t l = w.label[p];
            if (x + 1 < w.width && w.label[p + 1] != l) add(l, w.label[p + 1]);
            if (y + 1 < w.height && w.label[p + w.width] != l) add(l, w.label[p + w.width]);
        }
    }
    radix_sort_keys(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Maps pairs to their current roots, dropping pairs inside one root and
// repeats; once `cancel` is set it stops, leaving no pairs.
void to_root_pairs(std::vector<uint64_t>& pairs, BasinForest& f, const CancelFlag& cancel) {
    size_t out = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (cancel.cancelled_at(i)) {
            pairs.clear();
            return;
        }
        const uint64_t pr = pairs[i];
        const uint32_t a = f.root(lo_of(pr)), b = f.root(hi_of(pr));
        if (a != b) pairs[out++] = pack(std::min(a, b), std::max(a, b));
    }
    pairs.resize(out);
    radix_sort_keys(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// Small basins: every root below `area` pixels picks the neighbour of nearest mean
// (L1; ties to the smaller root) and joins it; repeated until none is left
// or a sweep merges nothing, or `cancel` is set.
void merge_small(std::vector<uint64_t>& pairs, BasinForest& f, uint64_t area, const CancelFlag& cancel) {
    const size_t basins = f.parent.size();
    std::vector<uint64_t> best_d(basins, UINT64_MAX);
    std::vector<uint32_t> best_l(basins, kNone);
    std::vector<uint32_t> chose;  // roots holding a choice this sweep
    for (;;) {
        // Only the records of the last sweep need resetting.
        for (uint32_t r : chose) {
            best_d[r] = UINT64_MAX;
            best_l[r] = kNone;
        }
        chose.clear();
        to_root_pairs(pairs, f, cancel);
        if (cancel.cancelled()) return;
        auto consider = [&](uint32_t r, uint32_t other, uint64_t d) {
            if (best_l[r] == kNone) chose.push_back(r);
            if (d < best_d[r] || (d == best_d[r] && other < best_l[r])) {
                best_d[r] = d;
                best_l[r] = other;
            }
        };
        bool any_small = false;
        for (uint64_t pr : pairs) {
            const uint32_t ra = lo_of(pr), rb = hi_of(pr);
            const bool small_a = f.count[ra] < area, small_b = f.count[rb] < area;
            if (!small_a && !small_b) continue;
            any_small = true;
            const uint64_t d = l1(f.mean(ra), f.mean(rb));
            if (small_a) consider(ra, rb, d);
            if (small_b) consider(rb, ra, d);
        }
        if (!any_small) return;
        // Basins in ascending order; those without a choice are skipped anyway.
        std::sort(chose.begin(), chose.end());
        bool merged = false;
        for (uint32_t r : chose) {
            if (f.parent[r] != r) continue;
            const uint32_t t = f.root(best_l[r]);
            if (t == r) continue;
            f.merge(r, t);
            merged = true;
        }
        if (!merged) return;
    }
}

// Similar basins: neighbours whose means differ by less than `limit` (Chebyshev)
// merge, most similar first, each merge checked against the colours as they
// stand; the smaller joins the larger, on equal counts hi joins lo. Stops
// between sweeps once `cancel` is set.
void merge_similar(std::vector<uint64_t>& pairs, BasinForest& f, uint8_t limit, const CancelFlag& cancel) {
    std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> cands;
    for (;;) {
        to_root_pairs(pairs, f, cancel);
        if (cancel.cancelled()) return;
        cands.clear();
        for (uint64_t pr : pairs) {
            const uint32_t lo = lo_of(pr), hi = hi_of(pr);
            const uint64_t d = chebyshev(f.mean(lo), f.mean(hi));
            if (d < limit) cands.emplace_back(d, lo, hi);
        }
        if (cands.empty()) return;
        std::sort(cands.begin(), cands.end());
        bool merged = false;
        for (const auto& [d0, lo, hi] : cands) {
            const uint32_t r1 = f.root(lo), r2 = f.root(hi);
            if (r1 == r2) continue;
            if (chebyshev(f.mean(r1), f.mean(r2)) >= limit) continue;
            if (f.count[r1] < f.count[r2])
                f.merge(r1, r2);
            else
                f.merge(r2, r1);
            merged = true;
        }
        if (!merged) return;
    }
}

Rgba paint_colour(const ColourSums& s, uint64_t count) {
    const MeanColour m = mean_of(s, count);
    return {static_cast<uint8_t>(m[0]), static_cast<uint8_t>(m[1]), static_cast<uint8_t>(m[2]), 255};
}

Region whole_image(uint64_t width, uint64_t height, Rgba colour) {
    Region r;
    r.mask = chromafold::BinaryImage(width, height);
    const uint64_t bits = width * height;
    auto& words = r.mask.words();
    std::fill(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(bits / 32), 0xFFFFFFFFu);
    if (bits % 32 != 0) words[bits / 32] = (1u << (bits % 32)) - 1u;
    r.paint = Paint::solid(colour);
    return r;
}

}  // namespace

Segmentation merge_and_layer(GrowWork& w, uint64_t area, uint8_t layer_difference) {
    const CancelFlag& cancel = w.cancel;
    steps::begin(steps::Step::WatershedLayers, cancel);
    Segmentation seg;
    seg.width = static_cast<uint32_t>(w.width);
    seg.height = static_cast<uint32_t>(w.height);

    const uint32_t basin_count = static_cast<uint32_t>(w.count.size());
    BasinForest forest{std::vector<uint32_t>(basin_count), w.count, w.sums};
    for (uint32_t b = 0; b < basin_count; ++b) forest.parent[b] = b;
    {
        std::vector<uint64_t> pairs = adjacency(w);
        if (area >= 2) merge_small(pairs, forest, area, cancel);
        if (layer_difference != 0 && !pairs.empty()) merge_similar(pairs, forest, layer_difference, cancel);
    }
    if (cancel.cancelled()) return {};

    // Final regions in row-major order of first appearance; the
    // label array now holds every pixel's final region.
    std::vector<uint32_t> region_of(basin_count, kNone);
    std::vector<uint32_t> roots;
    // Every basin's root once, rather than a root walk per pixel.
    std::vector<uint32_t> root_of(basin_count);
    for (uint32_t b = 0; b < basin_count; ++b) root_of[b] = forest.root(b);
    for (uint64_t p = 0; p < w.n; ++p) {
        if (cancel.cancelled_at(p)) return {};
        const uint32_t r = root_of[w.label[p]];
        if (region_of[r] == kNone) {
            region_of[r] = static_cast<uint32_t>(roots.size());
            roots.push_back(r);
        }
        w.label[p] = region_of[r];
    }
    region_of = {};
    root_of = {};
    const uint32_t k_regions = static_cast<uint32_t>(roots.size());
    if (k_regions == 1) {
        seg.regions.push_back(
            whole_image(w.width, w.height, paint_colour(w.sums[roots[0]], w.count[roots[0]])));
        return seg;
    }

    // Layers: merge tree of the final regions along the saliency order.
    const uint64_t nodes = 2 * uint64_t{k_regions} - 1;
    std::vector<uint64_t> node_area(nodes);
    std::vector<ColourSums> node_sums(nodes);
    for (uint32_t i = 0; i < k_regions; ++i) {
        node_area[i] = w.count[roots[i]];
        node_sums[i] = w.sums[roots[i]];
    }
    std::vector<std::pair<uint32_t, uint32_t>> children;
    children.reserve(k_regions - 1);
    {
        std::vector<uint32_t> parent(k_regions), stands(k_regions);
        for (uint32_t i = 0; i < k_regions; ++i) parent[i] = stands[i] = i;
        // Which tree edges join two final regions, found in edge order (close
        // to pixel order) so that the walk in saliency order below reads one
        // byte for each edge inside a region instead of two labels.
        const auto& edges = w.basins.edges;
        std::vector<uint8_t> crosses(edges.size());
        for (uint64_t e = 0; e < edges.size(); ++e) {
            if (cancel.cancelled_at(e)) return {};
            crosses[e] = w.label[edges[e].first] != w.label[edges[e].second] ? 1 : 0;
        }
        const std::vector<uint32_t>& order = w.basins.order;
        for (uint64_t i = 0; i < order.size(); ++i) {
            if (children.size() + 1 == k_regions) break;
            if (cancel.cancelled_at(i)) return {};
            const uint32_t e = order[i];
            if (!crosses[e]) continue;
            const uint32_t ra = w.label[edges[e].first], rb = w.label[edges[e].second];
            const uint32_t xa = find_root(parent, ra), xb = find_root(parent, rb);
            if (xa == xb) continue;
            const uint32_t node = k_regions + static_cast<uint32_t>(children.size());
            children.emplace_back(stands[xa], stands[xb]);
            node_area[node] = node_area[stands[xa]] + node_area[stands[xb]];
            for (int c = 0; c < 3; ++c)
                node_sums[node][c] = node_sums[stands[xa]][c] + node_sums[stands[xb]][c];
            parent[xb] = xa;
            stands[xa] = node;
        }
        if (children.size() + 1 != k_regions) throw std::logic_error("watershed merge tree is incomplete");
    }

    // Pixels of every final region as row runs, with bounds: one pass
    // counts, a second places the runs.
    RegionPixels lists;
    lists.run_offsets.assign(uint64_t{k_regions} + 1, 0);
    lists.bounds.assign(k_regions, {UINT32_MAX, UINT32_MAX, 0, 0});
    const uint32_t width = static_cast<uint32_t>(w.width);
    // False once cancelled, the walk unfinished.
    auto for_each_run = [&](auto&& f) {
        for (uint32_t y = 0; y < w.height; ++y) {
            if (cancel.cancelled()) return false;
            const uint32_t* row = w.label.data() + uint64_t{y} * width;
            for (uint32_t x = 0; x < width;) {
                const uint32_t l = row[x];
                const uint32_t start = x;
                while (x < width && row[x] == l) ++x;
                f(l, y, start, x);
            }
        }
        return true;
    };
    const bool counted = for_each_run([&](uint32_t l, uint32_t y, uint32_t x0, uint32_t x1) {
        ++lists.run_offsets[l + 1];
        auto& b = lists.bounds[l];
        b[0] = std::min(b[0], x0);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x1 - 1);
        b[3] = std::max(b[3], y);
    });
    if (!counted) return {};
    for (uint32_t i = 0; i < k_regions; ++i) {
        lists.run_offsets[i + 1] += lists.run_offsets[i];
    }
    lists.runs.resize(lists.run_offsets.back());
    {
        std::vector<uint64_t> next(lists.run_offsets.begin(), lists.run_offsets.end() - 1);
        const bool placed = for_each_run([&](uint32_t l, uint32_t y, uint32_t x0, uint32_t x1) {
            lists.runs[next[l]++] = {y, x0, x1};
        });
        if (!placed) return {};
    }

    auto emit = [&](uint32_t v) {
        NodeMask nm = node_mask(v, children, lists);
        Region r;
        r.mask = std::move(nm.mask);
        r.origin_x = nm.origin_x;
        r.origin_y = nm.origin_y;
        r.paint = Paint::solid(paint_colour(node_sums[v], node_area[v]));
        seg.regions.push_back(std::move(r));
    };
    const uint32_t root = static_cast<uint32_t>(nodes - 1);
    seg.regions.push_back(whole_image(w.width, w.height, paint_colour(node_sums[root], node_area[root])));
    uint64_t budget = 3 * w.n;
    for (uint32_t v = root; v-- > k_regions;) {
        if (node_area[v] > budget) continue;
        if (cancel.cancelled()) return {};
        budget -= node_area[v];
        emit(v);
    }
    for (uint32_t i = 0; i < k_regions; ++i) {
        if (cancel.cancelled()) return {};
        emit(i);
    }
    return seg;
}

}  // namespace detail

NodeMask node_mask(uint32_t v, const std::vector<std::pair<uint32_t, uint32_t>>& children,
                   const RegionPixels& lists) {
    NodeMask out;
    if (lists.run_offsets.empty()) return out;
    const uint64_t leaves = lists.run_offsets.size() - 1;
    std::vector<uint32_t> stack{v}, regions;
    while (!stack.empty()) {
        const uint32_t top = stack.back();
        stack.pop_back();
        if (top < leaves) {
            regions.push_back(top);
        } else {
            const auto& kids = children.at(top - leaves);
            stack.push_back(kids.first);
            stack.push_back(kids.second);
        }
    }
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (uint32_t r : regions) {
        if (lists.run_offsets[r] == lists.run_offsets[r + 1]) continue;
        const auto& b = lists.bounds[r];
        x0 = std::min(x0, b[0]);
        y0 = std::min(y0, b[1]);
        x1 = std::max(x1, b[2]);
        y1 = std::max(y1, b[3]);
    }
    if (x0 == UINT32_MAX) return out;
    const uint64_t mask_width = uint64_t{x1} - x0 + 1;
    out.mask = chromafold::BinaryImage(mask_width, uint64_t{y1} - y0 + 1);
    out.origin_x = static_cast<int32_t>(x0);
    out.origin_y = static_cast<int32_t>(y0);
    auto& words = out.mask.words();
    for (uint32_t r : regions) {
        for (uint64_t i = lists.run_offsets[r]; i < lists.run_offsets[r + 1]; ++i) {
            const RegionPixels::Run& run = lists.runs[i];
            chromafold::set_bits(words, uint64_t{run.y - y0} * mask_width + (run.x0 - x0), run.x1 - run.x0);
        }
    }
    return out;
}

}  // namespace shapewell::frontend::watershed
