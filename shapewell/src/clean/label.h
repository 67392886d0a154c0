// Label cleaning: thin bands and ragged pixels along region borders are
// moved to their neighbours by local majority votes on a label map, while
// long thin structures (bands longer than 4k pixels) are protected.
//
// In:  a LabelMap (one region index per pixel, kNoLabel where none) and
//      CleanLabelSettings. Out: the same map with some labels replaced;
//      paints, width and height untouched. Every pass reads one buffer and
//      writes another, so the visiting order inside a pass is irrelevant.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clean/clean_label_settings.h"
#include "mosaic/label_map.h"
#include "session/stages.h"

namespace shapewell::clean::label {

struct LabelStats {
    std::vector<uint64_t> area;       // pixels per label
    std::vector<uint64_t> perimeter;  // pixel sides facing the border, none or another label
};

// Area and perimeter of every label below region_count; unlabelled pixels
// and labels of region_count or more are not counted. Unfinished once
// `cancel` is set.
LabelStats label_stats(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                       uint64_t region_count, const CancelFlag& cancel = CancelFlag());

// One thin-pixel vote: a labelled, unprotected, non-corner pixel that has a
// differing in-image neighbour in each of its four neighbour pairs (left/
// right, up/down and both diagonals) takes the winning label of its 3 x 3
// block. Writes `out` (resized to width x height); unfinished once `cancel`
// is set.
void relabel_thin_pixels(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                         std::span<const uint8_t> protected_pixels, std::vector<uint32_t>& out,
                         const CancelFlag& cancel = CancelFlag());

// Cleans the map in place. Maps narrower or lower than 3 pixels and maps
// with fewer than 2 regions are left unchanged. `grow` is not read. Once
// `cancel` is set it stops within a row or a step, the map left as it was.
void clean_labels(mosaic::LabelMap& map, const CleanLabelSettings& settings,
                  const CancelFlag& cancel = CancelFlag());

}  // namespace shapewell::clean::label
