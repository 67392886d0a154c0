// CapPass: the last region pass of the mosaic pipeline. Builds the mosaic's
// final partition (merging, gradients, colour cap, cleaning) and stores it,
// shared and read-only, in the Segmentation; regions and gradients stay. A
// cancelled pass stores nothing.
#pragma once

#include <memory>
#include <utility>

#include "mosaic/mosaic_regions.h"
#include "mosaic/mosaic_settings.h"
#include "session/stages.h"

namespace shapewell::colorfit::cap {

class CapPass final : public RegionPass {
public:
    explicit CapPass(const mosaic::MosaicSettings& settings) : settings_(settings) {}
    StageInfo info() const override { return {"CapPass", mosaic::stage_params(settings_)}; }
    void apply(Segmentation& segmentation) override { apply_until(segmentation, CancelFlag()); }
    void apply_until(Segmentation& segmentation, const CancelFlag& cancel) override {
        mosaic::MosaicRegions regions = mosaic::build_regions(segmentation, settings_.merge_threshold,
                                                              settings_.gradients, settings_, cancel);
        if (cancel.cancelled()) return;
        segmentation.mosaic = std::make_shared<const mosaic::MosaicRegions>(std::move(regions));
    }

private:
    mosaic::MosaicSettings settings_;
};

}  // namespace shapewell::colorfit::cap
