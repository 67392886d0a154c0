// The two halves of the watershed that the session calls directly, so that
// it can keep the basins of its image for every later watershed trace.
#pragma once

#include <cstdint>

#include "ir/records.h"
#include "session/stages.h"

namespace shapewell::frontend::watershed {

struct WatershedBasins;  // minimum spanning tree with edge saliencies

// A pure function of the image; an empty image gives TraceError 0.
Result<WatershedBasins> compute_basins(const ImageRecord& image);

// Cuts the basins at the detail and makes the layered regions. Does not fail.
Segmentation segment_basins(const WatershedBasins& basins, const ImageRecord& image, uint32_t detail, uint64_t area,
                            uint8_t layer_difference);

}  // namespace shapewell::frontend::watershed
