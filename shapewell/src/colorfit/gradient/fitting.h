// Gradient fitting: decides which pixels of each region may be sampled,
// joins adjacent regions that one gradient covers, and paints every group
// whose colours ramp with a fitted linear or radial gradient. Degenerate
// cases (too few samples, flat colour, a weak or poor fit) leave the
// region's flat paint; nothing is reported.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "colorfit/gradient/models.h"
#include "colorfit/gradient_settings.h"
#include "ir/records.h"
#include "mosaic/boundary_segment.h"
#include "mosaic/label_map.h"
#include "session/stages.h"

namespace shapewell::colorfit::gradient {

using mosaic::kNoLabel;                         // no region covers the pixel
inline constexpr uint16_t kNoLabel16 = 0xFFFF;  // the same in 16-bit label maps

struct GradientAssignment {
    uint32_t index = 0;  // into the gradient list, counted from base
    Rgba fallback;       // rounded mean of the stop colours, alpha 255
};

struct RegionGradients {
    std::vector<std::optional<GradientAssignment>> assignments;  // one per region index
    std::vector<Gradient> gradients;                             // in index order
};

// Every step-th entry of `first` followed by `second` (stepping runs on
// across the join), skipping pixels with alpha below 128; each kept pixel
// index i gives x = i mod width, y = i div width and alpha 255.
std::vector<GradientSample> collect_samples(std::span<const uint8_t> pixels, uint64_t width,
                                            std::span<const uint64_t> first, std::span<const uint64_t> second,
                                            uint64_t step);
std::vector<GradientSample> collect_samples(std::span<const uint8_t> pixels, uint64_t width,
                                            std::span<const uint64_t> list, uint64_t step);

// A pixel of the driver's lists where every index fits 32 bits: the
// index with the pixel's RGBA beside it, in 8 bytes.
struct IndexedPixel {
    uint32_t index;
    uint8_t r, g, b, a;
};

// The driver's sampling of such a list at step 1, as collect_samples does
// it: from slot `used` on, each entry with alpha 128 or more in order as
// x = index mod width, y = index div width and its colour; returns the new
// count. `out` holds room for used + list.size() samples; width at least 1.
uint64_t take_indexed(std::span<const IndexedPixel> list, uint64_t width, const SampleFitter::Slots& out,
                      uint64_t used);

// One byte per pixel (row-major labels), 1 for pixels within border_width
// steps (diagonals count as one) of a label change. The image's own edge
// makes no band.
std::vector<uint8_t> edge_band(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                               uint8_t border_width);

// The order in which neighbouring regions are tried for merging: each pair
// (smaller index first) once, by the squared distance of the two regions'
// mean colours (finite), equal distances in pair order.
void order_pairs(std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                 std::span<const std::array<double, 3>> mean);

// labels: one per pixel (row-major), a region index below region_count or
// kNoLabel; pixels: RGBA8 of the same image. New gradient indices start at
// base. Throws std::invalid_argument when the arrays do not fit the size.
// Once `cancel` is set it stops early, its result unfinished.
RegionGradients fit_region_gradients(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                                     uint64_t region_count, std::span<const uint8_t> pixels,
                                     const GradientSettings& settings, uint32_t base,
                                     const CancelFlag& cancel = CancelFlag());
// The same over 16-bit labels, kNoLabel16 where no region is: the same
// result as the 32-bit labels with kNoLabel in its place.
RegionGradients fit_region_gradients16(std::span<const uint16_t> labels, uint64_t width, uint64_t height,
                                       uint64_t region_count, std::span<const uint8_t> pixels,
                                       const GradientSettings& settings, uint32_t base,
                                       const CancelFlag& cancel = CancelFlag());

// Region pass: paints the regions of a Segmentation with fitted gradients
// and appends those gradients to its list. Does nothing without an image
// of the Segmentation's size. With a handoff, the 16-bit label map it
// paints is left there for a later pass.
class GradientPass final : public RegionPass {
public:
    explicit GradientPass(GradientSettings settings, std::shared_ptr<mosaic::LabelHandoff> handoff = nullptr)
        : settings_(settings), handoff_(std::move(handoff)) {}
    void apply(Segmentation& segmentation) override;
    void apply_until(Segmentation& segmentation, const CancelFlag& cancel) override;
    StageInfo info() const override;

private:
    GradientSettings settings_;
    std::shared_ptr<mosaic::LabelHandoff> handoff_;
};

}  // namespace shapewell::colorfit::gradient
