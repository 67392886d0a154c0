// Basin growing: cut the saliency ordering, label the basins, refine blended
// boundary pixels in up to four passes, absorb small detached fragments.
#include "frontend/watershed/grow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "frontend/watershed/grow_work.h"
#include "session/fill_until.h"
#include "session/steps.h"

namespace shapewell::frontend::watershed {
namespace {

using detail::find_root;
using detail::GrowWork;
using detail::kNone;
using detail::mean_of;

constexpr uint64_t kBlendSlack = 16;  // L1 detour allowed through a blended pixel
constexpr size_t kMaxFragment = 16;   // largest detached piece that gets absorbed
constexpr int kRefinePasses = 4;

inline uint64_t absdiff(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

inline uint64_t l1(const MeanColour& a, const MeanColour& b) {
    return absdiff(a[0], b[0]) + absdiff(a[1], b[1]) + absdiff(a[2], b[2]);
}

inline MeanColour colour_at(const ImageRecord& image, uint64_t p) {
    const uint8_t* px = image.pixels.data() + p * 4;
    return {px[0], px[1], px[2]};
}

// 2^(detail / 25.5) rounded half away from zero, saturating; at least 1 and at most m.
uint64_t basins_to_keep(uint32_t detail, uint64_t m) {
    const double k = std::round(std::pow(2.0, static_cast<double>(detail) / 25.5));
    const uint64_t ki = k >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(k);
    return ki == 0 ? 1 : std::min(ki, m);
}

// Cut and labels: join every tree edge up to the threshold saliency, then
// number the basins in row-major order of first appearance and sum them.
void cut_and_label(GrowWork& w, uint32_t detail) {
    const WatershedBasins& b = w.basins;
    std::vector<uint32_t> parent(w.n);
    for (uint64_t p = 0; p < w.n; ++p) parent[p] = static_cast<uint32_t>(p);
    const uint64_t m = b.edges.size();
    if (m > 0) {
        const uint64_t keep = basins_to_keep(detail, m);
        const uint64_t t = b.saliency[b.order[m - keep]];
        // Every edge up to the threshold joins, and the basins do not depend
        // on the order of the joins: edge order reads the arrays in turn.
        for (uint64_t e = 0; e < m; ++e) {
            if (w.cancel.cancelled_at(e)) return;
            if (b.saliency[e] > t) continue;
            const uint32_t ra = find_root(parent, b.edges[e].first);
            const uint32_t rb = find_root(parent, b.edges[e].second);
            // The smaller index stays root, so every parent lies at or before
            // its child (path halving keeps that) and each root is its
            // basin's first pixel in row-major order.
            if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    // One forward pass labels every pixel: its parent came earlier and is
    // labelled already, and a root opens the next label.
    if (!resize_until(w.label, w.n, 0u, w.cancel)) return;
    uint32_t next = 0;
    for (uint64_t p = 0; p < w.n; ++p) {
        if (w.cancel.cancelled_at(p)) return;
        w.label[p] = parent[p] == p ? next++ : w.label[parent[p]];
    }
    w.count.assign(next, 0);
    w.sums.assign(next, ColourSums{0, 0, 0});
    const uint8_t* px = w.image.pixels.data();
    for (uint64_t p = 0; p < w.n; ++p) {
        if (w.cancel.cancelled_at(p)) return;
        const uint32_t l = w.label[p];
        ++w.count[l];
        w.sums[l][0] += px[p * 4];
        w.sums[l][1] += px[p * 4 + 1];
        w.sums[l][2] += px[p * 4 + 2];
    }
}

// Moves pixel p from its basin to `to`, keeping counts and sums exact.
void move_pixel(GrowWork& w, uint64_t p, uint32_t to) {
    const uint32_t from = w.label[p];
    const uint8_t* px = w.image.pixels.data() + p * 4;
    w.label[p] = to;
    --w.count[from];
    ++w.count[to];
    for (int c = 0; c < 3; ++c) {
        w.sums[from][c] -= px[c];
        w.sums[to][c] += px[c];
    }
}

template <class F>
void for_each_neighbour(uint64_t p, uint64_t width, uint64_t height, F&& f) {
    const uint64_t x = p % width, y = p / width;  // width > 0 for any pixel
    if (x > 0) f(p - 1);
    if (x + 1 < width) f(p + 1);
    if (y > 0) f(p - width);
    if (y + 1 < height) f(p + width);
}

}  // namespace

namespace detail {

// Boundary refinement; returns the touched pixels (every pixel a pass moved, or tried to
// move, and its neighbours), unsorted.
std::vector<uint32_t> refine_boundaries(GrowWork& w) {
    const uint64_t W = w.width, H = w.height;
    std::vector<MeanColour> means(w.count.size());
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    std::vector<uint32_t> candidates, touched;
    auto examine = [&](uint64_t p) {
        const auto [moved, to] = refine_pixel(p, w.label, means, w.image, W, H);
        if (moved) moves.emplace_back(static_cast<uint32_t>(p), to);
    };
    for (int pass = 1; pass <= kRefinePasses; ++pass) {
        for (size_t i = 0; i < means.size(); ++i) means[i] = mean_of(w.sums[i], w.count[i]);
        moves.clear();
        if (pass == 1) {
            for (uint64_t y = 1; y + 1 < H; ++y) {
                if (w.cancel.cancelled()) return touched;
                for (uint64_t x = 1; x + 1 < W; ++x) {
                    const uint64_t p = y * W + x;
                    const uint32_t l = w.label[p];
                    if (w.label[p - 1] != l || w.label[p + 1] != l || w.label[p - W] != l ||
                        w.label[p + W] != l)
                        examine(p);
                }
            }
            for (uint64_t x = 0; x < W; ++x) examine(x);
            for (uint64_t y = 1; y + 1 < H; ++y) examine(y * W);
            if (W > 1)
                for (uint64_t y = 1; y + 1 < H; ++y) examine(y * W + W - 1);
            if (H > 1)
                for (uint64_t x = 0; x < W; ++x) examine((H - 1) * W + x);
        } else {
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (w.cancel.cancelled_at(i)) return touched;
                examine(candidates[i]);
            }
        }
        if (moves.empty() || w.cancel.cancelled()) break;

        for (const auto& [p, to] : moves)
            if (w.count[w.label[p]] >= 2) move_pixel(w, p, to);

        candidates.clear();
        for (const auto& mv : moves) {
            candidates.push_back(mv.first);
            for_each_neighbour(mv.first, W, H,
                               [&](uint64_t q) { candidates.push_back(static_cast<uint32_t>(q)); });
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        touched.insert(touched.end(), candidates.begin(), candidates.end());
    }
    return touched;
}

// Fragment absorption: a piece of at most 16 pixels cut off from the rest of its basin
// joins the neighbouring basin of closest mean colour (ties: smaller label).
void absorb_fragments(GrowWork& w, std::vector<uint32_t> touched) {
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    if (touched.empty()) return;
    std::vector<uint8_t> visited(w.n, 0);
    std::vector<uint32_t> queue, around;
    queue.reserve(kMaxFragment + 1);
    for (size_t i = 0; i < touched.size(); ++i) {
        if (w.cancel.cancelled_at(i)) return;
        const uint32_t t = touched[i];
        if (visited[t]) continue;
        const uint32_t own = w.label[t];
        visited[t] = 1;
        queue.assign(1, t);
        around.clear();
        bool give_up = false;
        for (size_t qi = 0; qi < queue.size() && !give_up; ++qi) {
            for_each_neighbour(queue[qi], w.width, w.height, [&](uint64_t q) {
                if (give_up) return;
                if (w.label[q] != own) {
                    around.push_back(w.label[q]);
                } else if (!visited[q]) {
                    if (queue.size() > kMaxFragment) {
                        give_up = true;
                        return;
                    }
                    visited[q] = 1;
                    queue.push_back(static_cast<uint32_t>(q));
                } else if (std::find(queue.begin(), queue.end(), static_cast<uint32_t>(q)) == queue.end()) {
                    give_up = true;  // joined to pixels an earlier walk claimed
                }
            });
        }
        if (give_up || queue.size() > kMaxFragment || queue.size() >= w.count[own] || around.empty())
            continue;

        ColourSums frag{0, 0, 0};
        for (uint32_t p : queue) {
            const uint8_t* px = w.image.pixels.data() + uint64_t{p} * 4;
            for (int c = 0; c < 3; ++c) frag[c] += px[c];
        }
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        std::pair<uint64_t, uint32_t> best{UINT64_MAX, kNone};
        for (uint32_t cand : around)
            best = std::min(best, fragment_distance(frag, queue.size(), w.sums, w.count, cand));
        for (uint32_t p : queue) move_pixel(w, p, best.second);
    }
}

}  // namespace detail

std::pair<bool, uint32_t> refine_pixel(uint64_t p, const std::vector<uint32_t>& labels,
                                       const std::vector<MeanColour>& means, const ImageRecord& image,
                                       uint64_t width, uint64_t height) {
    const uint32_t own = labels[p];
    if (width == 0) return {false, own};
    const uint64_t x = p % width, y = p / width;
    const uint32_t nb[4] = {x > 0 ? labels[p - 1] : own, x + 1 < width ? labels[p + 1] : own,
                            y > 0 ? labels[p - width] : own, y + 1 < height ? labels[p + width] : own};
    if (nb[0] == own && nb[1] == own && nb[2] == own && nb[3] == own) return {false, own};

    const MeanColour c = colour_at(image, p);
    const uint64_t d0 = l1(c, means[own]);
    uint32_t best = own;
    uint64_t best_d = d0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t cand = nb[i];
        if (cand == own) continue;
        const uint64_t dn = l1(c, means[cand]);
        if (dn >= best_d) continue;
        bool between = d0 + dn <= l1(means[own], means[cand]) + kBlendSlack;
        for (int j = 0; j < 4 && !between; ++j) {
            const uint32_t other = nb[j];
            if (other == own || other == cand) continue;
            between = l1(c, means[other]) + dn <= l1(means[other], means[cand]) + kBlendSlack;
        }
        if (between) {
            best = cand;
            best_d = dn;
        }
    }
    return best != own ? std::pair{true, best} : std::pair{false, own};
}

std::pair<uint64_t, uint32_t> fragment_distance(const ColourSums& fragment_sums, uint64_t fragment_size,
                                                const std::vector<ColourSums>& sums,
                                                const std::vector<uint64_t>& counts, uint32_t candidate) {
    return {l1(mean_of(fragment_sums, fragment_size), mean_of(sums[candidate], counts[candidate])),
            candidate};
}

Segmentation grow_regions(const WatershedBasins& basins, const ImageRecord& image, uint32_t detail,
                          uint64_t area, uint8_t layer_difference, const CancelFlag& cancel) {
    const uint64_t n = basins.width * basins.height;
    if (image.width != basins.width || image.height != basins.height || image.pixels.size() < n * 4)
        throw std::logic_error("watershed basins do not match the image");
    const uint64_t m = n > 0 ? n - 1 : 0;
    if (basins.edges.size() != m || basins.saliency.size() != m || basins.order.size() != m)
        throw std::logic_error("watershed basins are malformed");
    if (n == 0) {
        Segmentation empty;
        empty.width = static_cast<uint32_t>(basins.width);
        empty.height = static_cast<uint32_t>(basins.height);
        return empty;
    }

    GrowWork work{basins, image, basins.width, basins.height, n, {}, {}, {}, cancel};
    steps::begin(steps::Step::WatershedRegions, cancel);
    cut_and_label(work, detail);
    if (work.count.size() >= 2 && !cancel.cancelled()) {
        std::vector<uint32_t> touched = detail::refine_boundaries(work);
        if (!cancel.cancelled()) detail::absorb_fragments(work, std::move(touched));
    }
    if (cancel.cancelled()) return {};
    return detail::merge_and_layer(work, area, layer_difference);
}

}  // namespace shapewell::frontend::watershed
