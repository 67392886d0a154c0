// Colour quantization: a weighted median cut in RGB makes a palette of at
// most max_colors colours, and every solid region colour is replaced by the
// palette colour nearest to it in OKLab. Regions that end up alike are
// joined afterwards by MergePass.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ir/records.h"
#include "session/stages.h"

namespace shapewell::colorfit::quantize {

struct WeightedColor {
    uint64_t weight = 0;
    Rgba color;
};

struct Oklab {
    double L = 0.0, a = 0.0, b = 0.0;
};

// sRGB (alpha ignored) -> linear light -> OKLab, in double precision.
Oklab srgb_to_oklab(Rgba c);

// Nearest-colour search over a fixed palette: smallest squared OKLab
// distance, the earlier palette colour winning ties.
class NearestColor {
public:
    explicit NearestColor(std::span<const Rgba> palette);
    // Index of the nearest palette colour; the palette must not be empty.
    size_t index_of(Rgba c) const;
    Rgba nearest(Rgba c) const { return palette_[index_of(c)]; }

private:
    std::vector<Rgba> palette_;
    std::vector<Oklab> lab_;
};

// Weighted median cut. At most max(max_colors, 1) colours, every one
// opaque; never more colours than entries for a non-empty input.
std::vector<Rgba> quantize_colors(std::vector<WeightedColor> entries, uint64_t max_colors);

// Replaces every Paint::Solid colour by its nearest palette colour; the
// palette comes from the first min(paints, weights) solid paints, each
// weighted by its weight + 1. Gradient paints are left alone.
void quantize_region_colors(std::span<Paint> paints, std::span<const uint64_t> weights, uint64_t max_colors);

// Quantizes the solid region colours, weighted by pixel count; gradient
// regions keep their gradient.
class QuantizeRegionsPass final : public RegionPass {
public:
    explicit QuantizeRegionsPass(uint64_t max_colors) : max_colors_(max_colors) {}
    void apply(Segmentation& segmentation) override;
    StageInfo info() const override { return {"QuantizeRegionsPass", {static_cast<double>(max_colors_)}}; }

private:
    uint64_t max_colors_;
};

// Quantizes every region's colour (a gradient's fallback standing for it)
// and paints every region solid with the result.
class QuantizePixelsPass final : public RegionPass {
public:
    explicit QuantizePixelsPass(uint64_t max_colors) : max_colors_(max_colors) {}
    void apply(Segmentation& segmentation) override;
    StageInfo info() const override { return {"QuantizePixelsPass", {static_cast<double>(max_colors_)}}; }

private:
    uint64_t max_colors_;
};

}  // namespace shapewell::colorfit::quantize
