/*
 * Turns an image into watershed regions: basins are computed, regions are grown from them, then
 * mask bits over transparent pixels are cleared. WatershedFrontend runs all three steps with its
 * stored settings, while segment_basins starts from basins the caller already has. Cancellation
 * comes back from segment_basins as a plain value, and the frontend turns it into an error.
 */
#include "frontend/watershed/segment.h"

#include <algorithm>

#include "frontend/watershed/probe.h"

namespace shapewell::frontend::watershed {
namespace {

// Clears the bits of pixels that are outside the image or transparent.
void cut_transparent(Region& region, const ImageRecord& image) {
    chromafold::BinaryImage& mask = region.mask;
    const int64_t w = static_cast<int64_t>(image.width), h = static_cast<int64_t>(image.height);
    for (uint64_t my = 0; my < mask.height(); ++my) {
        for (uint64_t mx = 0; mx < mask.width(); ++mx) {
            const uint64_t bit = my * mask.width() + mx;
            if (!mask.get_index(bit)) continue;
            // Image position as signed 32-bit, as regions carry it.
            const int64_t gx =
                static_cast<int32_t>(static_cast<uint32_t>(mx) + static_cast<uint32_t>(region.origin_x));
            const int64_t gy =
                static_cast<int32_t>(static_cast<uint32_t>(my) + static_cast<uint32_t>(region.origin_y));
            // The range tests come first because pixel() does no bounds check. Origin -1 puts mask
            // column 0 at gx -1, which is cleared, and column 1 at gx 0, where alpha decides: 127
            // clears the bit, 128 keeps it.
            if (gx < 0 || gy < 0 || gx >= w || gy >= h ||
                image.pixel(static_cast<uint64_t>(gx), static_cast<uint64_t>(gy))[3] < 128)
                mask.set_index(bit, false);
        }
    }
}

}  // namespace

Segmentation segment_basins(const WatershedBasins& basins, const ImageRecord& image, uint32_t detail,
                            uint64_t area, uint8_t layer_difference, const CancelFlag& cancel) {
    Segmentation seg = grow_regions(basins, image, detail, area, layer_difference, cancel);
    if (seg.regions.empty() || !probe_transparency(image)) return seg;
    for (Region& r : seg.regions) {
        // Masks cut so far are dropped, so a half-cut segmentation never leaves this loop.
        if (cancel.cancelled()) return {};
        cut_transparent(r, image);
    }
    std::erase_if(seg.regions, [](const Region& r) { return r.mask.count_ones() == 0; });
    return seg;
}

StageInfo WatershedFrontend::info() const {
    return {
        "WatershedFrontend",
        {static_cast<double>(area_), static_cast<double>(detail_), static_cast<double>(layer_difference_)}};
}

Result<Segmentation> WatershedFrontend::segment(const ImageRecord& image) {
    return segment_reporting(image, CancelFlag(), StageProgress());
}

Result<Segmentation> WatershedFrontend::segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                                          const StageProgress& progress) {
    Result<WatershedBasins> basins = compute_basins(image, cancel);
    if (!basins) return basins.error();
    Segmentation segmentation =
        segment_basins(basins.value(), image, detail_, area_, layer_difference_, cancel);
    // An empty segmentation can also be a valid result, so the flag itself must be asked; without
    // this a cancelled run would pass for success and report completion.
    if (cancel.cancelled()) return TraceError::cancelled();
    progress.report(0, 1.0f);
    return segmentation;
}

}  // namespace shapewell::frontend::watershed
