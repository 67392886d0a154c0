// The mosaic's final partition: the flattened label map of a Segmentation
// after colour merging, gradient fitting, the colour cap and label cleaning,
// with the gradients its paints index. Built once, then shared read-only in
// the Segmentation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "colorfit/gradient_settings.h"
#include "ir/records.h"
#include "mosaic/label_map.h"
#include "mosaic/mosaic_settings.h"
#include "session/stages.h"

namespace shapewell::mosaic {

struct MosaicRegions {
    LabelMap label_map;
    std::vector<Gradient> gradients;  // the Segmentation's, then those fitted here
};

// In this order: label map; touching regions whose mean colours differ by
// at most merge_threshold merged (when merge_threshold >= 0 and there are
// two or more paints; every paint then becomes an opaque solid); gradients
// fitted when `gradients` is present and the Segmentation has an image of
// its size; the colour cap when settings.max_colors is present; label
// cleaning when settings.clean_bands. The Segmentation is not changed.
// Once `cancel` is set each step stops at its next check and the result is
// left unfinished, for the caller to drop.
MosaicRegions build_regions(const Segmentation& segmentation, int32_t merge_threshold,
                            const std::optional<colorfit::GradientSettings>& gradients,
                            const MosaicSettings& settings, const CancelFlag& cancel = CancelFlag());

}  // namespace shapewell::mosaic
