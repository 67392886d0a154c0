// Settings of the mosaic pipeline: the CapPass state, also handed to
// mosaic::compose.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "clean/clean_label_settings.h"
#include "colorfit/gradient_settings.h"

namespace shapewell::mosaic {

struct MosaicSettings {
    bool clean_bands = false;
    clean::CleanLabelSettings cleaning;
    std::optional<uint64_t> max_colors;  // colour cap
    bool outline_style = false;
    std::optional<colorfit::GradientSettings> gradients;
    int32_t merge_threshold = 0;
    friend bool operator==(const MosaicSettings&, const MosaicSettings&) = default;
};

// Field order; an optional field gives its presence (0/1), then its values
// only when present.
inline std::vector<double> stage_params(const MosaicSettings& s) {
    std::vector<double> p{s.clean_bands ? 1.0 : 0.0};
    for (double v : clean::stage_params(s.cleaning)) p.push_back(v);
    p.push_back(s.max_colors ? 1.0 : 0.0);
    if (s.max_colors) p.push_back(static_cast<double>(*s.max_colors));
    p.push_back(s.outline_style ? 1.0 : 0.0);
    p.push_back(s.gradients ? 1.0 : 0.0);
    if (s.gradients)
        for (double v : colorfit::stage_params(*s.gradients)) p.push_back(v);
    p.push_back(static_cast<double>(s.merge_threshold));
    return p;
}

}  // namespace shapewell::mosaic
