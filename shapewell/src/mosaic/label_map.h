// LabelMap: the regions of a Segmentation flattened to one region index per
// pixel; where regions overlap, the later one (painted above) wins.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "ir/records.h"
#include "mosaic/boundary_segment.h"  // kNoLabel
#include "session/stages.h"

namespace shapewell::mosaic {

struct LabelMap {
    std::vector<uint32_t> labels;  // width * height, row-major; kNoLabel where no region is
    std::vector<Paint> paints;     // one per region index, also for regions left without a pixel
    uint32_t width = 0;
    uint32_t height = 0;

    uint32_t at(uint32_t x, uint32_t y) const { return labels[static_cast<uint64_t>(y) * width + x]; }
};

// Paints every region's set mask bits in region order; mask pixels outside
// the image are dropped. The segmentation is left unchanged. Once `cancel`
// is set it stops before the next region, the map unfinished.
LabelMap build_label_map(const Segmentation& segmentation, const CancelFlag& cancel = CancelFlag());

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

// paint_row for 16-bit labels on 512-bit lanes: each 64 mask bits are
// the masks of two stores of 32 labels. Only where paint_lanes16 is set
// (the CPU has the lanes); same labels as paint_row.
extern const bool paint_lanes16;
void paint_row16_lanes(const uint32_t* words, std::size_t word_count, uint64_t begin, uint64_t count,
                       uint16_t* row, uint16_t label);

}  // namespace detail

// The painting of build_label_map into any label type wide enough for the
// region count: `labels` holds width * height entries, row-major, filled
// with the caller's "no region" value; region i's pixels get label i.
// Each mask row is clipped to the image and painted 64 pixels at a time.
// Once `cancel` is set it stops before the next region.
template <class Label>
void paint_labels(const Segmentation& segmentation, std::vector<Label>& labels,
                  const CancelFlag& cancel = CancelFlag()) {
    const int64_t w = segmentation.width;
    const int64_t h = segmentation.height;
    Label* const out = labels.data();
    for (std::size_t i = 0; i < segmentation.regions.size(); ++i) {
        if (cancel.cancelled()) return;
        const Region& region = segmentation.regions[i];
        const uint64_t mw = region.mask.width(), mh = region.mask.height();
        const int64_t ox = region.origin_x, oy = region.origin_y;
        // Mask columns [x0, x1) and rows [y0, y1) that land in the image
        // (64-bit: a mask wider than 2^31 can never wrap into it).
        const uint64_t x0 = static_cast<uint64_t>(std::max<int64_t>(-ox, 0));
        const uint64_t y0 = static_cast<uint64_t>(std::max<int64_t>(-oy, 0));
        const uint64_t x1 = std::min<uint64_t>(mw, static_cast<uint64_t>(std::max<int64_t>(w - ox, 0)));
        const uint64_t y1 = std::min<uint64_t>(mh, static_cast<uint64_t>(std::max<int64_t>(h - oy, 0)));
        if (x0 >= x1 || y0 >= y1) continue;
        const std::vector<uint32_t>& words = region.mask.words();
        Label* row =
            out + static_cast<uint64_t>((oy + static_cast<int64_t>(y0)) * w + ox + static_cast<int64_t>(x0));
        if constexpr (std::is_same_v<Label, uint16_t>) {
            if (detail::paint_lanes16) {
                for (uint64_t y = y0; y < y1; ++y, row += w)
                    detail::paint_row16_lanes(words.data(), words.size(), y * mw + x0, x1 - x0, row,
                                              static_cast<Label>(i));
                continue;
            }
        }
        for (uint64_t y = y0; y < y1; ++y, row += w)
            detail::paint_row(words.data(), words.size(), y * mw + x0, x1 - x0, row, static_cast<Label>(i));
    }
}

// A 16-bit map of paint_labels (0xFFFF where no region is) passed on from
// one region pass to a later one, so that the image is painted once. Only
// passes that leave every region's mask and origin as they are may run in
// between: the pipeline joins two passes by one only where that holds. The
// map goes only to the segmentation it was painted from, with the same
// regions and masks; every other segmentation paints its own.
class LabelHandoff {
public:
    // Keeps `labels` as painted from `segmentation` as it is now.
    void put(const Segmentation& segmentation, std::vector<uint16_t> labels);
    // The kept map if it was painted from this segmentation, else an empty
    // one; nothing is kept afterwards either way.
    std::vector<uint16_t> take(const Segmentation& segmentation);
    void clear();

private:
    // What tells a segmentation's regions apart: each mask's words (a new
    // mask has new ones), size and place.
    struct Mark {
        const uint32_t* words;
        uint64_t mask_width, mask_height;
        int32_t x, y;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    static Mark mark_of(const Region& region);
    static bool matches(const Segmentation& segmentation, std::span<const Mark> marks);

    const Segmentation* from_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
    std::vector<Mark> marks_;
    std::vector<uint16_t> labels_;
};

}  // namespace shapewell::mosaic
