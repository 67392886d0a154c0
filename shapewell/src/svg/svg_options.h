// What the SVG writer needs to know besides the document.
#pragma once

#include <cstdint>
#include <optional>

namespace shapewell::svg {

struct SvgOptions {
    bool seam_strokes = false;
    double seam_width = 0.25;
    std::optional<int32_t> path_precision;
    bool optimize = true;
    bool optimize_level2 = false;
    bool group_by_fill = true;
    bool outline = false;
    friend bool operator==(const SvgOptions&, const SvgOptions&) = default;
};

}  // namespace shapewell::svg
