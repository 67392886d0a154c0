// LabelMap: the regions of a Segmentation flattened to one region index per
// pixel; where regions overlap, the later one (painted above) wins.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "ir/records.h"
#include "mosaic/boundary_segment.h"  // kNoLabel

namespace shapewell::mosaic {

struct LabelMap {
    std::vector<uint32_t> labels;  // width * height, row-major; kNoLabel where no region is
    std::vector<Paint> paints;     // one per region index, also for regions left without a pixel
    uint32_t width = 0;
    uint32_t height = 0;

    uint32_t at(uint32_t x, uint32_t y) const {
        return labels[static_cast<uint64_t>(y) * width + x];
    }
};

// Paints every region's set mask bits in region order; mask pixels outside
// the image are dropped. The segmentation is left unchanged.
LabelMap build_label_map(const Segmentation& segmentation);

// Calls f(mask_x, mask_y) for every set bit of `mask`, row by row, each row
// from the left; stops early when f returns false.
template <class F>
void for_each_set_bit(const chromafold::BinaryImage& mask, F&& f) {
    const uint64_t w = mask.width();
    const uint64_t bits = mask.bit_count();
    if (w == 0 || bits == 0) return;
    const std::vector<uint32_t>& words = mask.words();
    // Bits come in increasing order, so the row advances instead of being
    // divided out for every bit.
    uint64_t row = 0, row_start = 0;
    for (uint64_t wi = 0; wi < words.size(); ++wi) {
        uint32_t word = words[wi];
        while (word != 0) {
            const uint64_t n = wi * 32 + static_cast<uint64_t>(__builtin_ctz(word));
            word &= word - 1;
            if (n >= bits) return;  // padding bits of the last word
            if (n - row_start >= w) {
                const uint64_t skip = (n - row_start) / w;
                row += skip;
                row_start += skip * w;
            }
            if (!f(n - row_start, row)) return;
        }
    }
}

// Calls f(mask_x0, mask_x1, mask_y) for every run [x0, x1) of set bits in a
// row of `mask`, row by row, each row from the left.
template <class F>
void for_each_set_run(const chromafold::BinaryImage& mask, F&& f) {
    const uint64_t w = mask.width(), h = mask.height();
    if (w == 0 || h == 0) return;
    const uint32_t* words = mask.words().data();
    for (uint64_t y = 0, begin = 0; y < h; ++y, begin += w) {
        const uint64_t end = begin + w;
        for (uint64_t n = begin;;) {
            const uint64_t a = chromafold::next_bit(words, n, end, true);
            if (a == end) break;
            const uint64_t b = chromafold::next_bit(words, a, end, false);
            f(a - begin, b - begin, y);
            n = b;
        }
    }
}

namespace detail {

// Mask bits [n, n + 64) as one word, bit n lowest; bits past the words read
// as clear.
inline uint64_t bits_at(const uint32_t* words, std::size_t word_count, uint64_t n) {
    const uint64_t i = n >> 5;
    const unsigned shift = static_cast<unsigned>(n & 31);
    const auto word = [&](uint64_t k) { return k < word_count ? uint64_t{words[k]} : uint64_t{0}; };
    const uint64_t low = word(i) | word(i + 1) << 32;
    return shift == 0 ? low : low >> shift | word(i + 2) << (64 - shift);
}

// Labels the set bits of one mask row, `count` bits from bit `begin`, into
// `row` (which holds `count` entries): 64 bits at a time, a full stretch
// in one fixed-size fill, runs inside a stretch found with bit counts.
template <class Label>
void paint_row(const uint32_t* words, std::size_t word_count, uint64_t begin, uint64_t count, Label* row,
               Label label) {
    for (uint64_t x = 0; x < count; x += 64) {
        uint64_t bits = bits_at(words, word_count, begin + x);
        if (count - x < 64) bits &= (uint64_t{1} << (count - x)) - 1;
        Label* const at = row + x;
        if (bits == ~uint64_t{0}) {
            for (int k = 0; k < 64; ++k) at[k] = label;
            continue;
        }
        while (bits != 0) {
            // Not all 64 bits are set, so the run ends inside the word.
            const int a = std::countr_zero(bits);
            const int n = std::countr_one(bits >> a);
            std::fill(at + a, at + a + n, label);
            bits &= ~(((uint64_t{1} << n) - 1) << a);
        }
    }
}

}  // namespace detail

// The painting of build_label_map into any label type wide enough for the
// region count: `labels` holds width * height entries, row-major, filled
// with the caller's "no region" value; region i's pixels get label i.
// A mask that lies inside the image is painted row by row, 64 pixels at a
// time; one that reaches outside a run at a time, each run clipped.
template <class Label>
void paint_labels(const Segmentation& segmentation, std::vector<Label>& labels) {
    const int64_t w = segmentation.width;
    const int64_t h = segmentation.height;
    Label* const out = labels.data();
    for (std::size_t i = 0; i < segmentation.regions.size(); ++i) {
        const Region& region = segmentation.regions[i];
        const Label label = static_cast<Label>(i);
        const uint64_t mw = region.mask.width(), mh = region.mask.height();
        if (mw == 0 || mh == 0) continue;
        const int64_t ox = region.origin_x, oy = region.origin_y;
        if (ox >= 0 && oy >= 0 && mw <= static_cast<uint64_t>(w) && mh <= static_cast<uint64_t>(h) &&
            static_cast<uint64_t>(ox) <= static_cast<uint64_t>(w) - mw &&
            static_cast<uint64_t>(oy) <= static_cast<uint64_t>(h) - mh) {
            const std::vector<uint32_t>& words = region.mask.words();
            Label* row = out + static_cast<uint64_t>(oy * w + ox);
            for (uint64_t y = 0; y < mh; ++y, row += w)
                detail::paint_row(words.data(), words.size(), y * mw, mw, row, label);
            continue;
        }
        // 64-bit positions: a mask wider than 2^31 can never wrap into the image.
        for_each_set_run(region.mask, [&](uint64_t mx0, uint64_t mx1, uint64_t my) {
            const int64_t y = oy + static_cast<int64_t>(my);
            if (y < 0 || y >= h) return;
            const int64_t x0 = std::max<int64_t>(ox + static_cast<int64_t>(mx0), 0);
            const int64_t x1 = std::min<int64_t>(ox + static_cast<int64_t>(mx1), w);
            if (x0 >= x1) return;
            Label* const row = out + static_cast<uint64_t>(y * w);
            std::fill(row + x0, row + x1, label);
        });
    }
}

}  // namespace shapewell::mosaic
