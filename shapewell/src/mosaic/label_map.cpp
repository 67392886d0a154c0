#include "mosaic/label_map.h"

namespace shapewell::mosaic {

LabelMap build_label_map(const Segmentation& segmentation) {
    LabelMap map;
    map.width = segmentation.width;
    map.height = segmentation.height;
    map.labels.assign(static_cast<uint64_t>(map.width) * map.height, kNoLabel);
    map.paints.reserve(segmentation.regions.size());
    for (const Region& r : segmentation.regions) map.paints.push_back(r.paint);

    paint_labels(segmentation, map.labels);
    return map;
}

}  // namespace shapewell::mosaic
