// Small region passes: mapping onto a custom palette and joining
// neighbouring regions of equal paint.
#pragma once

#include <vector>

#include "ir/records.h"
#include "session/stages.h"

namespace shapewell::colorfit::palette {

// Paints every region solid with the palette colour nearest (in OKLab) to
// its colour or gradient fallback. An empty palette changes nothing.
class PalettePass final : public RegionPass {
public:
    explicit PalettePass(std::vector<Rgba> palette) : palette_(std::move(palette)) {}
    void apply(Segmentation& segmentation) override;
    // Params: the palette's channels, r, g, b, a per colour.
    StageInfo info() const override;

private:
    std::vector<Rgba> palette_;
};

// Joins each run of list-adjacent regions with equal paint into one region
// covering the union of their masks. Regions of equal paint with another
// paint between them stay separate.
class MergePass final : public RegionPass {
public:
    MergePass() = default;
    void apply(Segmentation& segmentation) override;
    StageInfo info() const override { return {"MergePass", {}}; }
};

}  // namespace shapewell::colorfit::palette
