#include "editable/hidden_pass.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/flag_bits.h"
#include "mosaic/label_map.h"

namespace shapewell::editable {

namespace {

// Which regions to drop, from a map of the topmost region at every pixel:
// `labels` when given (painted the same way), else painted here. The map
// uses the narrowest label type that holds every region index: on large
// images it is the biggest array of the pass.
template <typename Label>
std::vector<bool> hidden_regions(const Segmentation& segmentation, std::vector<Label> labels = {}) {
    constexpr Label kNone = std::numeric_limits<Label>::max();
    const std::vector<Region>& regions = segmentation.regions;
    const int64_t w = segmentation.width, h = segmentation.height;
    if (labels.empty()) {
        labels.assign(static_cast<uint64_t>(w) * static_cast<uint64_t>(h), kNone);
        mosaic::paint_labels(segmentation, labels);
    }
    // Only whether a region shows at all decides its fate: a flag set per
    // run of one label, with no count to read back first (kNone, above
    // every region index, lands on a spare last flag). The pixels whose
    // label differs from the one before are found side by side, 64 at a
    // time, and visited by set bit.
    std::vector<uint8_t> visible(regions.size() + 1, 0);
    const std::size_t spare = regions.size();
    const std::size_t n = labels.size();
    if (n > 0) visible[std::min<std::size_t>(labels[0], spare)] = 1;
    std::size_t i = 1;
    for (; i + 64 <= n; i += 64) {
        uint8_t change[64];
        for (int j = 0; j < 64; ++j) change[j] = labels[i + j] != labels[i + j - 1];
        for (uint64_t bits = base::flag_word(change); bits != 0; bits &= bits - 1) {
            const Label label = labels[i + static_cast<std::size_t>(std::countr_zero(bits))];
            visible[std::min<std::size_t>(label, spare)] = 1;
        }
    }
    for (; i < n; ++i) visible[std::min<std::size_t>(labels[i], spare)] = 1;

    // Decide every region first: a removal must not change another's fate.
    std::vector<bool> remove(regions.size(), false);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (visible[i] != 0 || r.mask.width() == 0 || r.mask.height() == 0) continue;
        std::optional<Label> cover;
        mosaic::for_each_set_bit(r.mask, [&](uint64_t mx, uint64_t my) {
            const int64_t x = int64_t{r.origin_x} + static_cast<int64_t>(mx);
            const int64_t y = int64_t{r.origin_y} + static_cast<int64_t>(my);
            if (x < 0 || y < 0 || x >= w || y >= h) return true;
            const Label label = labels[static_cast<uint64_t>(y * w + x)];
            if (!cover) {
                cover = label;
                return true;
            }
            if (label != *cover) {
                cover = kNone;
                return false;
            }
            return true;
        });
        remove[i] = cover.has_value() && *cover != kNone;
    }
    return remove;
}

}  // namespace

void HiddenPass::apply(Segmentation& segmentation) {
    std::vector<Region>& regions = segmentation.regions;
    std::vector<uint16_t> given = handoff_ ? handoff_->take(segmentation) : std::vector<uint16_t>{};
    if (regions.size() < 2) return;

    // kNoLabel stays out of reach of region indices in every width (the
    // handoff's map holds fewer than 0xFFFF regions).
    const std::vector<bool> remove =
        !given.empty() ? hidden_regions<uint16_t>(segmentation, std::move(given))
        : regions.size() < std::numeric_limits<uint8_t>::max()  ? hidden_regions<uint8_t>(segmentation)
        : regions.size() < std::numeric_limits<uint16_t>::max() ? hidden_regions<uint16_t>(segmentation)
                                                                : hidden_regions<uint32_t>(segmentation);

    std::vector<Region> kept;
    kept.reserve(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!remove[i]) kept.push_back(std::move(regions[i]));
    regions = std::move(kept);
}

}  // namespace shapewell::editable
