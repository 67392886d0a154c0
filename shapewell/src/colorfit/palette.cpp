/*
 * Simplifies a segmentation in place through two independent passes, one changing only paints and
 * the other the region list itself. The first looks up each region's representative colour in a
 * fixed palette. The second walks the list once, compares paints for equality and rebuilds each
 * run of equals as one mask. Neighbours that the palette pass gave the same colour can thus be
 * joined if the merge runs after it.
 */
#include "colorfit/palette.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "colorfit/quantize.h"

namespace shapewell::colorfit::palette {
namespace {

// One region covering the union of the run's masks, with the first paint.
Region join(std::vector<Region>::iterator first, std::vector<Region>::iterator last) {
    // The bounds are kept in 64 bits so that adding a mask's size to a 32-bit origin cannot
    // overflow. They start at the opposite extremes, so the first region sets all four; the run
    // must not be empty.
    int64_t left = std::numeric_limits<int64_t>::max(), top = left;
    int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
    for (auto it = first; it != last; ++it) {
        left = std::min<int64_t>(left, it->origin_x);
        top = std::min<int64_t>(top, it->origin_y);
        right = std::max<int64_t>(right, it->origin_x + static_cast<int64_t>(it->mask.width()));
        bottom = std::max<int64_t>(bottom, it->origin_y + static_cast<int64_t>(it->mask.height()));
    }
    Region out;
    out.origin_x = static_cast<int32_t>(left);
    out.origin_y = static_cast<int32_t>(top);
    out.paint = first->paint;
    const uint64_t width = static_cast<uint64_t>(right - left), height = static_cast<uint64_t>(bottom - top);
    out.mask = chromafold::BinaryImage(width, height);
    for (auto it = first; it != last; ++it) {
        const uint64_t mw = it->mask.width();
        const uint64_t dx = static_cast<uint64_t>(it->origin_x - left),
                       dy = static_cast<uint64_t>(it->origin_y - top);
        const std::vector<uint32_t>& words = it->mask.words();
        for (uint64_t w = 0; w < words.size(); ++w) {
            // Visits only the set bits, lowest first, clearing each as it goes. Bit 3 of word 1 is
            // pixel 35, which in a mask 10 wide is column 5, row 3.
            uint32_t bits = words[w];
            while (bits) {
                const uint64_t n = w * 32 + static_cast<uint64_t>(__builtin_ctz(bits));
                bits &= bits - 1;
                // Bits past the mask's pixel count in its last word are not pixels. Bits come in
                // rising order, so the rest of the word can be skipped as well.
                if (n >= it->mask.bit_count()) break;
                out.mask.set(dx + n % mw, dy + n / mw);
            }
        }
    }
    return out;
}

}  // namespace

void PalettePass::apply(Segmentation& segmentation) {
    // This check must stay ahead of the lookup, as NearestColor::index_of throws on an empty
    // palette.
    if (palette_.empty()) return;
    const quantize::NearestColor nearest(palette_);
    for (Region& r : segmentation.regions) r.paint = Paint::solid(nearest.nearest(r.paint.representative()));
}

StageInfo PalettePass::info() const {
    StageInfo info{"PalettePass", {}};
    for (const Rgba& c : palette_)
        info.params.insert(info.params.end(), {double(c.r), double(c.g), double(c.b), double(c.a)});
    return info;
}

void MergePass::apply(Segmentation& segmentation) {
    std::vector<Region>& regions = segmentation.regions;
    if (regions.size() < 2) return;
    std::vector<Region> merged;
    auto run = regions.begin();
    // The loop goes one step past the last region so that the final run is written out too. For
    // paints A A B, the step at B joins the first two and the step at the end moves B across.
    for (auto it = regions.begin();; ++it) {
        if (it != regions.end() && it->paint == run->paint) continue;
        if (it - run == 1)
            merged.push_back(std::move(*run));
        else
            merged.push_back(join(run, it));
        if (it == regions.end()) break;
        run = it;
    }
    regions = std::move(merged);
}

}  // namespace shapewell::colorfit::palette
