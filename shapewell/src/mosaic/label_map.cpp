/*
 * Paints the regions of a segmentation into one label per pixel and keeps such a painting for a
 * later pass. The 32-bit map comes from the shared paint_labels, which for 16-bit labels uses the
 * 512-bit row painter here where the CPU has the lanes. LabelHandoff stores a 16-bit map with
 * marks of the regions it came from and gives it out once, if the marks still match.
 */
#include "mosaic/label_map.h"

#include "base/cpu_features.h"
#include "session/fill_until.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace shapewell::mosaic {

namespace detail {

#if defined(__x86_64__) && defined(__GNUC__)
const bool paint_lanes16 = base::cpu_has_avx512bw();

__attribute__((target("avx512f,avx512bw"))) void paint_row16_lanes(const uint32_t* words,
                                                                   std::size_t word_count, uint64_t begin,
                                                                   uint64_t count, uint16_t* row,
                                                                   uint16_t label) {
    const __m512i value = _mm512_set1_epi16(static_cast<short>(label));
    for (uint64_t x = 0; x < count; x += 64) {
        uint64_t bits = bits_at(words, word_count, begin + x);
        // Bits past count belong to the next mask row and must not be painted: with count 70, the
        // stretch at x = 64 keeps only its low 6 bits.
        if (count - x < 64) bits &= (uint64_t{1} << (count - x)) - 1;
        _mm512_mask_storeu_epi16(row + x, static_cast<__mmask32>(bits), value);
        // With 32 pixels or fewer left, the upper half has nothing to paint and is skipped.
        if (count - x > 32) _mm512_mask_storeu_epi16(row + x + 32, static_cast<__mmask32>(bits >> 32), value);
    }
}
#else
const bool paint_lanes16 = false;
void paint_row16_lanes(const uint32_t* words, std::size_t word_count, uint64_t begin, uint64_t count,
                       uint16_t* row, uint16_t label) {
    paint_row(words, word_count, begin, count, row, label);
}
#endif

}  // namespace detail

LabelMap build_label_map(const Segmentation& segmentation, const CancelFlag& cancel) {
    LabelMap map;
    map.width = segmentation.width;
    map.height = segmentation.height;
    // On a cancel during the fill the map returns with its size set but without paints.
    if (!resize_until(map.labels, static_cast<uint64_t>(map.width) * map.height, kNoLabel, cancel))
        return map;
    map.paints.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions) map.paints.push_back(r.paint);

    paint_labels(segmentation, map.labels, cancel);
    return map;
}

LabelHandoff::Mark LabelHandoff::mark_of(const Region& r) {
    // The words pointer serves only as an identity to compare; it is not read through here.
    return Mark{r.mask.words().data(), r.mask.width(), r.mask.height(), r.origin_x, r.origin_y};
}

void LabelHandoff::put(const Segmentation& segmentation, std::vector<uint16_t> labels) {
    from_ = &segmentation;
    width_ = segmentation.width;
    height_ = segmentation.height;
    marks_.clear();
    marks_.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions) marks_.push_back(mark_of(r));
    labels_ = std::move(labels);
}

bool LabelHandoff::matches(const Segmentation& segmentation, std::span<const Mark> marks) {
    // Equal counts must be checked first, as the loop indexes both lists with i.
    if (marks.size() != segmentation.regions.size()) return false;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (!(marks[i] == mark_of(segmentation.regions[i]))) return false;
    return true;
}

std::vector<uint16_t> LabelHandoff::take(const Segmentation& segmentation) {
    std::vector<uint16_t> labels = std::move(labels_);
    // 0xFFFF must lie above every region index.
    const bool same = from_ == &segmentation && segmentation.regions.size() < 0xFFFF &&
                      width_ == segmentation.width && height_ == segmentation.height &&
                      labels.size() == uint64_t{segmentation.width} * segmentation.height &&
                      matches(segmentation, marks_);
    // Must follow the comparison above, since it wipes the members that were compared.
    clear();
    if (!same) return {};
    return labels;
}

void LabelHandoff::clear() {
    from_ = nullptr;
    width_ = height_ = 0;
    marks_.clear();
    labels_ = {};
}

}  // namespace shapewell::mosaic
