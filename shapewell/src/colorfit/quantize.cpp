/*
 * Reduces the region colours of a segmentation to a limited palette by median cut. Colours
 * weighted by pixel count start in one box, which quantize_colors keeps splitting until the limit
 * is reached or nothing can be split; each box's mean becomes a palette colour. NearestColor then
 * maps every colour to its closest entry in OKLab, although the boxes are split on plain RGB
 * channels. The region pass leaves gradient paints alone, whereas the pixel pass turns every paint
 * solid. A limit of 0 makes both passes do nothing.
 */
#include "colorfit/quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace shapewell::colorfit::quantize {
namespace {

using Wide = unsigned __int128;  // weight sums cannot overflow

// Gives even a region of no pixels a weight of 1, so it still counts in the palette, and stays at
// the maximum instead of wrapping to 0.
uint64_t plus_one(uint64_t w) {
    return w == std::numeric_limits<uint64_t>::max() ? w : w + 1;
}

// Undoes the sRGB transfer curve, giving linear light from 0 to 1. Level 10 (0.0392) is still on
// the straight part near black; level 11 (0.0431) is on the power curve.
double linearize(uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

uint8_t channel(const Rgba& c, int axis) {
    return axis == 0 ? c.r : (axis == 1 ? c.g : c.b);
}

// A box with its split axis and score, worked out once when it is made
// (a box never changes afterwards).
struct Box {
    std::vector<WeightedColor> entries;
    int axis = 0;
    int score = 0;
};

// Takes the entries over and scores the box by its widest channel range. Weights play no part in
// the score.
Box make_box(std::vector<WeightedColor> entries) {
    Box box;
    box.entries = std::move(entries);
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (const WeightedColor& e : box.entries) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min<int>(lo[k], channel(e.color, k));
            hi[k] = std::max<int>(hi[k], channel(e.color, k));
        }
    }
    int range[3];
    // An empty box would otherwise keep its starting limits and get a range of -255.
    for (int k = 0; k < 3; ++k) range[k] = box.entries.empty() ? 0 : hi[k] - lo[k];
    // Ties go to red before green before blue.
    if (range[2] > range[0] && range[2] > range[1])
        box.axis = 2;
    else if (range[1] > range[0])
        box.axis = 1;
    else
        box.axis = 0;
    box.score = range[box.axis];
    return box;
}

// The weighted mean of each channel, rounded down: levels 10 and 13 of equal weight give 11. Alpha
// is not averaged, and a total weight of 0 gives opaque black.
Rgba box_mean(const std::vector<WeightedColor>& entries) {
    Wide total = 0, sum[3] = {0, 0, 0};
    for (const WeightedColor& e : entries) {
        total += e.weight;
        for (int k = 0; k < 3; ++k) sum[k] += static_cast<Wide>(e.weight) * channel(e.color, k);
    }
    if (total == 0) return Rgba{0, 0, 0, 255};
    return Rgba{static_cast<uint8_t>(sum[0] / total), static_cast<uint8_t>(sum[1] / total),
                static_cast<uint8_t>(sum[2] / total), 255};
}

}  // namespace

// Goes from linear RGB through three cone-like responses and their cube roots to lightness and two
// colour axes, where plain distance follows perceived difference better than in RGB. Alpha is
// ignored.
Oklab srgb_to_oklab(Rgba c) {
    const double r = linearize(c.r), g = linearize(c.g), b = linearize(c.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return Oklab{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Copies the palette and converts it once, so a lookup converts only the colour asked for.
NearestColor::NearestColor(std::span<const Rgba> palette) : palette_(palette.begin(), palette.end()) {
    lab_.reserve(palette_.size());
    for (const Rgba& c : palette_) lab_.push_back(srgb_to_oklab(c));
}

size_t NearestColor::index_of(Rgba c) const {
    if (lab_.empty()) throw std::logic_error("nearest colour asked of an empty palette");
    const Oklab q = srgb_to_oklab(c);
    size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < lab_.size(); ++i) {
        const double dl = lab_[i].L - q.L, da = lab_[i].a - q.a, db = lab_[i].b - q.b;
        const double d = dl * dl + da * da + db * db;
        if (d < best_d) {  // strict: the earlier colour wins a tie
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Returns at least one colour, and no more than max_colors when that is 1 or greater; limits of 0
// and 1 both give the mean of all entries. Equal colours in separate entries are not merged first,
// so the palette can hold duplicates.
std::vector<Rgba> quantize_colors(std::vector<WeightedColor> entries, uint64_t max_colors) {
    std::vector<Box> boxes;
    boxes.push_back(make_box(std::move(entries)));

    while (max_colors >= 2 && boxes.size() < max_colors) {
        // The widest splittable box; the later one wins equal scores.
        size_t chosen = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box with a single entry cannot be divided. Once only such boxes are left, the
            // search finds nothing and the palette stays smaller than the limit.
            if (boxes[i].entries.size() < 2) continue;
            if (chosen == boxes.size() || boxes[i].score >= boxes[chosen].score) chosen = i;
        }
        if (chosen == boxes.size()) break;

        Box box = std::move(boxes[chosen]);
        // Fills the gap with the last box instead of shifting the rest, and skips this when the
        // chosen box is itself last. The box order changes, which affects later ties and the order
        // of the palette.
        if (chosen + 1 != boxes.size()) boxes[chosen] = std::move(boxes.back());
        boxes.pop_back();

        const int axis = box.axis;
        std::stable_sort(box.entries.begin(), box.entries.end(),
                         [axis](const WeightedColor& a, const WeightedColor& b) {
                             return channel(a.color, axis) < channel(b.color, axis);
                         });
        Wide total = 0;
        for (const WeightedColor& e : box.entries) total += e.weight;
        const Wide half = total / 2;
        const size_t n = box.entries.size();
        size_t k = n;
        Wide running = 0;
        for (size_t i = 0; i < n; ++i) {
            running += box.entries[i].weight;
            // Cuts after the entry that brings the running weight to half. Weights 3, 3, 2 have
            // half 4 and are cut after the second entry.
            if (running >= half) {
                k = i + 1;
                break;
            }
        }
        // Keeps at least one entry on each side. Weights 1, 1, 6 reach half only at the third
        // entry, which would leave the upper box empty, so the cut moves back to 2.
        const size_t split = std::min(k, std::max<size_t>(n - 1, 1));
        // The upper part must be copied out before the resize below drops it.
        std::vector<WeightedColor> upper(box.entries.begin() + static_cast<std::ptrdiff_t>(split),
                                         box.entries.end());
        box.entries.resize(split);
        boxes.push_back(make_box(std::move(box.entries)));
        boxes.push_back(make_box(std::move(upper)));
    }

    std::vector<Rgba> palette;
    palette.reserve(boxes.size());
    for (const Box& b : boxes) palette.push_back(box_mean(b.entries));
    return palette;
}

// Builds the palette from solid paints that have a weight, then recolours all solid paints, even
// those beyond the end of weights. Gradients neither add to the palette nor change.
void quantize_region_colors(std::span<Paint> paints, std::span<const uint64_t> weights, uint64_t max_colors) {
    const size_t fed = std::min(paints.size(), weights.size());
    std::vector<WeightedColor> entries;
    for (size_t i = 0; i < fed; ++i)
        if (paints[i].is_solid()) entries.push_back(WeightedColor{plus_one(weights[i]), paints[i].color});
    if (entries.empty()) return;

    const NearestColor nearest(quantize_colors(std::move(entries), max_colors));
    for (Paint& p : paints)
        if (p.is_solid()) p.color = nearest.nearest(p.color);
}

// Works on copies of the paints in region order, so the same index writes each result back to its
// region.
void QuantizeRegionsPass::apply(Segmentation& segmentation) {
    if (max_colors_ == 0 || segmentation.regions.empty()) return;
    std::vector<Paint> paints;
    std::vector<uint64_t> weights;
    paints.reserve(segmentation.regions.size());
    weights.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions) {
        paints.push_back(r.paint);
        weights.push_back(r.pixel_count());
    }
    quantize_region_colors(paints, weights, max_colors_);
    for (size_t i = 0; i < paints.size(); ++i) segmentation.regions[i].paint = paints[i];
}

// Here a gradient takes part through its representative colour, both in building the palette and
// in the lookup, and ends up as a solid paint.
void QuantizePixelsPass::apply(Segmentation& segmentation) {
    if (max_colors_ == 0 || segmentation.regions.empty()) return;
    std::vector<WeightedColor> entries;
    entries.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions)
        entries.push_back(WeightedColor{plus_one(r.pixel_count()), r.paint.representative()});
    const NearestColor nearest(quantize_colors(std::move(entries), max_colors_));
    for (Region& r : segmentation.regions) r.paint = Paint::solid(nearest.nearest(r.paint.representative()));
}

}  // namespace shapewell::colorfit::quantize
