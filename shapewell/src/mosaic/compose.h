// Mosaic composition: the final partition of a Segmentation becomes shapes
// whose neighbours share each fitted boundary exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "colorfit/gradient_settings.h"
#include "ir/records.h"
#include "mosaic/mosaic_settings.h"
#include "session/stages.h"

namespace shapewell::mosaic {

// Fits every boundary segment once (chains with fit_chain, rings with
// fit_ring, then each simplifier) and appends it to the shapes on both sides.
// merge_threshold, gradients and settings build the MosaicRegions when the
// segmentation holds none. Returns no error; once `cancel` is set each step
// stops at its next check and the document is left unfinished.
ir::Document compose(const Segmentation& segmentation, ChainFitter& fitter, int32_t merge_threshold,
                     const std::vector<std::unique_ptr<PathSimplifier>>& simplifiers,
                     const std::optional<colorfit::GradientSettings>& gradients,
                     const MosaicSettings& settings, const CancelFlag& cancel = CancelFlag());

}  // namespace shapewell::mosaic
