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

LabelHandoff::Mark LabelHandoff::mark_of(const Region& r) {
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
    if (marks.size() != segmentation.regions.size()) return false;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (!(marks[i] == mark_of(segmentation.regions[i]))) return false;
    return true;
}

std::vector<uint16_t> LabelHandoff::take(const Segmentation& segmentation) {
    std::vector<uint16_t> labels = std::move(labels_);
    // 0xFFFF must lie above every region index.
    const bool same = from_ == &segmentation && segmentation.regions.size() < 0xFFFF &&
                      width_ == segmentation.width &&
                      height_ == segmentation.height &&
                      labels.size() == uint64_t{segmentation.width} * segmentation.height &&
                      matches(segmentation, marks_);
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
