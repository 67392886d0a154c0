#include "editable/hidden_pass.h"

#include <optional>
#include <utility>
#include <vector>

#include "mosaic/label_map.h"

namespace shapewell::editable {

void HiddenPass::apply(Segmentation& segmentation) {
    std::vector<Region>& regions = segmentation.regions;
    if (regions.size() < 2) return;

    const mosaic::LabelMap map = mosaic::build_label_map(segmentation);
    std::vector<uint64_t> visible(regions.size(), 0);
    for (uint32_t label : map.labels)
        if (label != mosaic::kNoLabel) ++visible[label];

    // Decide every region first: a removal must not change another's fate.
    std::vector<bool> remove(regions.size(), false);
    const int64_t w = map.width, h = map.height;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (visible[i] != 0 || r.mask.width() == 0 || r.mask.height() == 0) continue;
        std::optional<uint32_t> cover;
        mosaic::for_each_set_bit(r.mask, [&](uint64_t mx, uint64_t my) {
            const int64_t x = int64_t{r.origin_x} + static_cast<int64_t>(mx);
            const int64_t y = int64_t{r.origin_y} + static_cast<int64_t>(my);
            if (x < 0 || y < 0 || x >= w || y >= h) return true;
            const uint32_t label = map.labels[static_cast<uint64_t>(y * w + x)];
            if (!cover) { cover = label; return true; }
            if (label != *cover) { cover = mosaic::kNoLabel; return false; }
            return true;
        });
        remove[i] = cover.has_value() && *cover != mosaic::kNoLabel;
    }

    std::vector<Region> kept;
    kept.reserve(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (!remove[i]) kept.push_back(std::move(regions[i]));
    regions = std::move(kept);
}

}  // namespace shapewell::editable
