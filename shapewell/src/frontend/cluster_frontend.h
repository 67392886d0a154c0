// Colour-cluster front end: RGBA image in, stacked colour regions out.
// A transparent background is first painted in a key colour that occurs
// nowhere in the image, so the clustering can leave those pixels out.
// Regions come in painting order: the cluster finished last (the enclosing
// whole) first, then the promoted layers.
#pragma once

#include <cstdint>
#include <optional>

#include "chromafold/color_clusters/container.h"
#include "chromafold/color_clusters/runner.h"
#include "session/stages.h"

namespace shapewell::frontend {

// The key colour for `image`: the first of the six saturated colours, then
// the grid of channels 0, 37, .., 222 (red slowest), that no pixel has as
// its red, green and blue (whatever its alpha); alpha 255. Nothing when all
// 349 are in use.
std::optional<Rgba> find_key_color(const ImageRecord& image);

// The colour clustering of `image` as the front end sets it up (speckle
// area, dropped colour bits, layer difference), ready to tick; an empty,
// oversized or keyless image gives its error.
Result<chromafold::color_clusters::Runner> cluster_runner(const ImageRecord& image, uint64_t area_threshold,
                                                          int32_t color_shift, int32_t layer_difference);

// The regions of a finished clustering of a width x height image, the
// cluster finished last first; each painted in the mean colour of its own
// pixels (its residue). A cluster without such pixels is a broken
// invariant: std::logic_error. No regions once `cancel` is set.
Segmentation segmentation_of(const chromafold::color_clusters::ClusterContainer& container, uint64_t width,
                             uint64_t height, const CancelFlag& cancel = CancelFlag());

class ClusterFrontend final : public Frontend {
public:
    ClusterFrontend(uint64_t area_threshold, int32_t color_shift, int32_t layer_difference)
        : area_threshold_(area_threshold), color_shift_(color_shift), layer_difference_(layer_difference) {}

    StageInfo info() const override;
    Result<Segmentation> segment(const ImageRecord& image) override;
    // Progress runs 0..0.5 over the pixels and 0.5..1 over the hierarchy;
    // the cancel flag is read between clustering steps and, by the
    // clustering itself, within the long ones.
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                           const StageProgress& progress) override;

private:
    uint64_t area_threshold_;
    int32_t color_shift_;
    int32_t layer_difference_;
};

}  // namespace shapewell::frontend
