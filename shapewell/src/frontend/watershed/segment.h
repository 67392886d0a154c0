// Watershed segmentation: regions grown from basins, with the transparent
// pixels cut out when the image has a transparent background; and the
// WatershedFrontend used behind the prepass, which computes its basins
// afresh on every call. Without a prepass the driver calls compute_basins
// and segment_basins itself so that the session can keep the basins.
#pragma once

#include <cstdint>

#include "frontend/watershed/basins.h"
#include "frontend/watershed/grow.h"

namespace shapewell::frontend::watershed {

// grow_regions, then, when probe_transparency says yes, every mask bit of
// a pixel outside the image or with alpha below 128 is cleared and regions
// left empty are removed (order kept). Colours are not recomputed. No
// regions once `cancel` is set.
Segmentation segment_basins(const WatershedBasins& basins, const ImageRecord& image, uint32_t detail,
                            uint64_t area, uint8_t layer_difference, const CancelFlag& cancel = CancelFlag());

class WatershedFrontend final : public Frontend {
public:
    WatershedFrontend(uint64_t area, uint32_t detail, uint8_t layer_difference)
        : area_(area), detail_(detail), layer_difference_(layer_difference) {}

    // {area, detail, layer_difference}.
    StageInfo info() const override;
    Result<Segmentation> segment(const ImageRecord& image) override;
    // Gives up within a band of work once the flag is set; reports stage 0 at 1.0.
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                           const StageProgress& progress) override;

private:
    uint64_t area_;
    uint32_t detail_;
    uint8_t layer_difference_;
};

}  // namespace shapewell::frontend::watershed
