// CleanLabelPass: label cleaning for the per-cluster (stacked) pipeline.
// The flattened label map is cleaned; every region gains exactly the pixels
// the cleaning handed to it and gives up those handed to an earlier region
// (a pixel handed to a later region stays, hidden under it). Then every
// region reaches up to `grow` pixels under the regions painted above it,
// so that stacked shapes leave no seams.
#pragma once

#include "clean/clean_label_settings.h"
#include "session/stages.h"

namespace shapewell::clean {

class CleanLabelPass final : public RegionPass {
public:
    explicit CleanLabelPass(const CleanLabelSettings& settings) : settings_(settings) {}
    StageInfo info() const override { return {"CleanLabelPass", stage_params(settings_)}; }
    // Rewrites masks and origins only; fewer than 2 regions: no change.
    void apply(Segmentation& segmentation) override;
    void apply_until(Segmentation& segmentation, const CancelFlag& cancel) override;

private:
    CleanLabelSettings settings_;
};

}  // namespace shapewell::clean
