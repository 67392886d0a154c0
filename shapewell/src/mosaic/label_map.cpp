#include "mosaic/label_map.h"

namespace shapewell::mosaic {

LabelMap build_label_map(const Segmentation& segmentation) {
    LabelMap map;
    map.width = segmentation.width;
    map.height = segmentation.height;
    map.labels.assign(static_cast<uint64_t>(map.width) * map.height, kNoLabel);
    map.paints.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions) map.paints.push_back(r.paint);

    const int64_t w = map.width;
    const int64_t h = map.height;
    for (std::size_t i = 0; i < segmentation.regions.size(); ++i) {
        const Region& region = segmentation.regions[i];
        const uint32_t label = static_cast<uint32_t>(i);
        // 64-bit positions: a mask wider than 2^31 can never wrap into the image.
        for_each_set_bit(region.mask, [&](uint64_t mx, uint64_t my) {
            const int64_t x = int64_t{region.origin_x} + static_cast<int64_t>(mx);
            const int64_t y = int64_t{region.origin_y} + static_cast<int64_t>(my);
            if (x >= 0 && y >= 0 && x < w && y < h) map.labels[static_cast<uint64_t>(y * w + x)] = label;
            return true;
        });
    }
    return map;
}

}  // namespace shapewell::mosaic
