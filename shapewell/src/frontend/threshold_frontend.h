// ThresholdFrontend: black-and-white segmentation. Pixels darker than a
// fixed grey level, or than a share of their window's mean (adaptive), are
// foreground; each 4-connected group of at least `area_threshold` of them
// becomes one opaque black region. Light pixels form no region.
#pragma once

#include <cstdint>

#include "frontend/threshold_mode.h"
#include "session/stages.h"

namespace shapewell::frontend {

// ThresholdMode (frontend/threshold_mode.h) — fixed: foreground when
// grey < threshold; adaptive: foreground when count * grey <= (1 - t'/100)
// * window sum, t' = t clamped to 0..100, window 0 meaning
// min(width, height) / 8, at least 1.

class ThresholdFrontend final : public Frontend {
public:
    ThresholdFrontend(ThresholdMode mode, uint64_t area_threshold, bool diagonal = false)
        : mode_(mode), area_threshold_(area_threshold), diagonal_(diagonal) {}

    // Fixed: {0, threshold, area, diagonal}; adaptive: {1, window, t, area, diagonal}.
    StageInfo info() const override;
    Result<Segmentation> segment(const ImageRecord& image) override;
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                           const StageProgress& progress) override;

    // The foreground bits of `image` (alpha ignored): width x height, row-major.
    static chromafold::BinaryImage binarize(const ThresholdMode& mode, const ImageRecord& image);

private:
    ThresholdMode mode_;
    uint64_t area_threshold_;
    bool diagonal_;
};

}  // namespace shapewell::frontend
