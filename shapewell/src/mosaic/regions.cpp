/*
 * Reduces a label map to its final regions in a chain of passes that edit one LabelMap in place.
 * The merging and capping passes share a scheme: neighbouring pixels yield label pairs, a
 * union-find joins the labels, and relabel rewrites pixels and paints together so that labels
 * index paints without gaps. Gradient fitting only swaps paints and leaves the labels alone.
 * Labels other than kNoLabel must be below paints.size(), because the pair callbacks index by them
 * unchecked. After cancellation a pass may leave partial data, so build_regions tests the flag
 * before starting the next one.
 */
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <span>
#include <unordered_set>

#include "clean/label.h"
#include "colorfit/gradient/fitting.h"
#include "colorfit/quantize.h"
#include "mosaic/mosaic_regions.h"
#include "session/steps.h"

namespace shapewell::mosaic {
namespace {

// Pixel count and channel totals of a region, kept as sums so that joining two regions is plain
// addition and the mean stays weighted by area. Three pixels of red 100 and one of red 120 give
// 420 / 4 = 105.
struct ColorSums {
    uint64_t count = 0;
    uint64_t r = 0, g = 0, b = 0;

    void add(const ColorSums& o) {
        count += o.count;
        r += o.r;
        g += o.g;
        b += o.b;
    }
    // Per channel sum / max(count, 1), truncated.
    Rgba mean() const {
        const uint64_t d = std::max<uint64_t>(count, 1);
        return {static_cast<uint8_t>(r / d), static_cast<uint8_t>(g / d), static_cast<uint8_t>(b / d), 255};
    }
};

// L1 distance over RGB, from 0 to 765; alpha is ignored. Widening to int64_t keeps the differences
// signed.
int64_t color_distance(Rgba a, Rgba b) {
    return std::abs(int64_t{a.r} - b.r) + std::abs(int64_t{a.g} - b.g) + std::abs(int64_t{a.b} - b.b);
}

// Pixels per paint index, skipping labels outside the paint list. Counts are partial after
// cancellation, so callers test the flag before acting on them.
std::vector<uint64_t> pixel_counts(const LabelMap& map, const CancelFlag& cancel) {
    std::vector<uint64_t> counts(map.paints.size(), 0);
    for (uint64_t i = 0; i < map.labels.size(); ++i) {
        if (cancel.cancelled_at(i)) break;
        const uint32_t l = map.labels[i];
        if (l < counts.size()) ++counts[l];
    }
    return counts;
}

// Union-find over region indices; the caller decides which root joins which.
struct Sets {
    explicit Sets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), uint32_t{0}); }
    uint32_t find(uint32_t i) {
        uint32_t root = i;
        while (parent[root] != root) root = parent[root];
        // Path compression: every index passed on the way is hung directly under the root, which
        // keeps later lookups short.
        while (parent[i] != root) {
            const uint32_t next = parent[i];
            parent[i] = root;
            i = next;
        }
        return root;
    }
    std::vector<uint32_t> parent;
};

// Renumbers the sets by their first pixel in row-major order; paint_of(root)
// gives each new region's paint. Regions without a pixel disappear. Once
// `cancel` is set it stops, the map unfinished.
template <class PaintOf>
void relabel(LabelMap& map, Sets& sets, PaintOf&& paint_of, const CancelFlag& cancel) {
    std::vector<uint32_t> new_index(map.paints.size(), kNoLabel);
    std::vector<Paint> paints;
    for (uint64_t i = 0; i < map.labels.size(); ++i) {
        if (cancel.cancelled_at(i)) return;
        uint32_t& l = map.labels[i];
        // Tested against the old paint count, which is why map.paints is replaced only after the
        // whole scan. Unlabelled pixels stay as they are.
        if (l >= map.paints.size()) continue;
        const uint32_t root = sets.find(l);
        if (new_index[root] == kNoLabel) {
            new_index[root] = static_cast<uint32_t>(paints.size());
            paints.push_back(paint_of(root));
        }
        l = new_index[root];
    }
    map.paints = std::move(paints);
}

// Calls f(l, m) for every pair of 4-adjacent labelled pixels with different
// labels, looking right, then down from each pixel in row-major order; once
// `cancel` is set it stops before the next row.
template <class F>
void for_each_neighbour_pair(const LabelMap& map, const CancelFlag& cancel, F&& f) {
    // Looking only right and down visits each adjacency once, yet two regions sharing a long
    // border still yield their pair many times.
    const uint64_t w = map.width;
    const uint64_t h = map.height;
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return;
        for (uint64_t x = 0; x < w; ++x) {
            const uint32_t l = map.labels[y * w + x];
            if (l == kNoLabel) continue;
            if (x + 1 < w) {
                const uint32_t m = map.labels[y * w + x + 1];
                if (m != kNoLabel && m != l) f(l, m);
            }
            if (y + 1 < h) {
                const uint32_t m = map.labels[(y + 1) * w + x];
                if (m != kNoLabel && m != l) f(l, m);
            }
        }
    }
}

// Greedy merging, closest pairs first, always judged by the current means of the whole sets. With
// threshold 10 and one-pixel regions of red 0, 10 and 20 in a row, the first two join at mean 5;
// the third is then 15 away and stays separate.
void merge_colors(LabelMap& map, int32_t threshold, const CancelFlag& cancel) {
    const size_t n = map.paints.size();
    const std::vector<uint64_t> counts = pixel_counts(map, cancel);
    std::vector<ColorSums> sums(n);
    for (size_t i = 0; i < n; ++i) {
        const Rgba c = map.paints[i].representative();
        sums[i] = {counts[i], counts[i] * c.r, counts[i] * c.g, counts[i] * c.b};
    }

    struct Pair {
        uint32_t a, b;
        int64_t distance;
    };
    std::vector<Pair> pairs;
    std::unordered_set<uint64_t> seen;
    for_each_neighbour_pair(map, cancel, [&](uint32_t l, uint32_t m) {
        const uint32_t a = std::min(l, m);
        const uint32_t b = std::max(l, m);
        // Smaller label in the high half, so both orders of a pair give the same key and it is
        // stored once.
        if (seen.insert((uint64_t{a} << 32) | b).second)
            pairs.push_back({a, b, color_distance(sums[a].mean(), sums[b].mean())});
    });
    if (cancel.cancelled()) return;
    // Label order breaks ties, so the join order, which affects the result, does not depend on how
    // std::sort treats equal distances.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        if (x.distance != y.distance) return x.distance < y.distance;
        if (x.a != y.a) return x.a < y.a;
        return x.b < y.b;
    });

    Sets sets(n);
    // A join shifts a mean and can bring a pair rejected earlier within the threshold, so passes
    // repeat until one joins nothing. Each join removes a set, so this ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (cancel.cancelled_at(i)) return;
            const Pair& p = pairs[i];
            const uint32_t ra = sets.find(p.a);
            const uint32_t rb = sets.find(p.b);
            if (ra == rb) continue;
            if (color_distance(sums[ra].mean(), sums[rb].mean()) > threshold) continue;
            sets.parent[rb] = ra;
            // Only the root's sums stay current; those of the absorbed root are stale and must not
            // be read again.
            sums[ra].add(sums[rb]);
            joined = true;
        }
    }
    relabel(
        map, sets, [&](uint32_t root) { return Paint::solid(sums[root].mean()); }, cancel);
}

void fit_gradients(LabelMap& map, std::vector<Gradient>& gradients, const ImageRecord& image,
                   const colorfit::GradientSettings& settings, const CancelFlag& cancel) {
    steps::begin(steps::Step::MosaicGradients, cancel);
    // The current gradient count goes in before anything is appended: with 3 present the call
    // receives 3, and the fitted gradients land from position 3 on. Their order must be kept for
    // the paints' indices.
    colorfit::gradient::RegionGradients fitted = colorfit::gradient::fit_region_gradients(
        map.labels, map.width, map.height, map.paints.size(), image.pixels, settings,
        static_cast<uint32_t>(gradients.size()), cancel);
    for (size_t i = 0; i < fitted.assignments.size() && i < map.paints.size(); ++i) {
        if (const auto& a = fitted.assignments[i]) map.paints[i] = Paint::gradient(a->index, a->fallback);
    }
    for (Gradient& g : fitted.gradients) gradients.push_back(std::move(g));
}

// Quantizes the paints, weighted by area, then joins touching regions whose paints are equal. A
// cap of 0 skips the quantizing but not the joining.
void cap_colors(LabelMap& map, uint64_t max_colors, const CancelFlag& cancel) {
    if (max_colors != 0 && !map.paints.empty()) {
        const std::vector<uint64_t> counts = pixel_counts(map, cancel);
        if (cancel.cancelled()) return;
        colorfit::quantize::quantize_region_colors(map.paints, counts, max_colors);
    }
    if (map.paints.size() < 2) return;
    Sets sets(map.paints.size());
    for_each_neighbour_pair(map, cancel, [&](uint32_t l, uint32_t m) {
        // Paints do not change during the scan and equality carries across a set, so one pass is
        // enough and any root holds the set's paint.
        if (!(map.paints[l] == map.paints[m])) return;
        const uint32_t rl = sets.find(l);
        const uint32_t rm = sets.find(m);
        // The larger root joins the smaller, so a set's root is its smallest index.
        if (rl < rm)
            sets.parent[rm] = rl;
        else if (rm < rl)
            sets.parent[rl] = rm;
    });
    if (cancel.cancelled()) return;
    const std::vector<Paint> old = map.paints;
    relabel(
        map, sets, [&](uint32_t root) { return old[root]; }, cancel);
}

}  // namespace

MosaicRegions build_regions(const Segmentation& segmentation, int32_t merge_threshold,
                            const std::optional<colorfit::GradientSettings>& gradients,
                            const MosaicSettings& settings, const CancelFlag& cancel) {
    MosaicRegions out;
    out.label_map = build_label_map(segmentation, cancel);
    LabelMap& map = out.label_map;
    if (cancel.cancelled()) return out;

    // Threshold 0 still joins touching regions of equal mean colour; a negative one leaves the
    // paints, gradients included, as built.
    if (merge_threshold >= 0 && map.paints.size() >= 2) merge_colors(map, merge_threshold, cancel);
    if (cancel.cancelled()) return out;

    // Copied before fitting, so that existing gradient paints keep their indices and new gradients
    // follow them.
    out.gradients = segmentation.gradients;
    // Gradients sample the image under the labels, so only an image of the
    // map's own size can serve.
    const ImageRecord* image = segmentation.image.get();
    // The byte count is checked too, at four per pixel: a 100 x 50 map needs 20000. The product is
    // formed in 64 bits.
    if (gradients && image && image->width == map.width && image->height == map.height &&
        image->pixels.size() == uint64_t{map.width} * map.height * 4)
        fit_gradients(map, out.gradients, *image, *gradients, cancel);
    if (cancel.cancelled()) return out;

    if (settings.max_colors) cap_colors(map, *settings.max_colors, cancel);
    if (cancel.cancelled()) return out;

    if (settings.clean_bands) clean::label::clean_labels(map, settings.cleaning, cancel);
    return out;
}

}  // namespace shapewell::mosaic
