// Pipeline assembly: which stage runs with which numbers, decided once per
// trace from the EngineConfig. session::run only walks the result.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "colorfit/gradient_settings.h"
#include "mosaic/mosaic_settings.h"
#include "session/engine_config.h"
#include "session/stages.h"
#include "svg/svg_options.h"

namespace shapewell::session {

// Shared-boundary fitting: the settings mosaic::compose reads and its chain fitter.
struct MosaicFitting {
    mosaic::MosaicSettings settings;
    std::unique_ptr<ChainFitter> fitter;
};

struct Pipeline {
    svg::SvgOptions svg;
    std::variant<MosaicFitting, std::unique_ptr<ClusterFitter>> fitter;  // mosaic or per-cluster
    std::vector<std::unique_ptr<RegionPass>> region_passes;
    std::vector<std::unique_ptr<PathSimplifier>> simplifiers;  // empty or one entry
    std::vector<std::unique_ptr<EditablePass>> editable_passes;
    std::unique_ptr<Frontend> frontend;

    bool is_mosaic() const { return std::holds_alternative<MosaicFitting>(fitter); }
};

// Cannot fail; equal configurations give equal pipelines.
Pipeline build_pipeline(const EngineConfig& config);

// Values derived from the configuration that several stages share.

// Smallest region: round(u' x (u' x (s x s))), s x s an integer product.
uint64_t speckle_area(const EngineConfig& config);
colorfit::GradientSettings gradient_settings(const EngineConfig& config);
// Mosaic colour merge threshold: from the watershed detail, else layer_difference.
int32_t merge_threshold(const EngineConfig& config);
// The front end chosen by clustering, before any prepass wrapper.
std::unique_ptr<Frontend> build_inner_frontend(const EngineConfig& config);
// Enlargement the prepass applies: 1.0 for a prescaled image, else upscale.
double prepass_factor(const EngineConfig& config);

// Double to unsigned with saturation: NaN and negatives give 0.
uint64_t saturate_u64(double v);

}  // namespace shapewell::session
