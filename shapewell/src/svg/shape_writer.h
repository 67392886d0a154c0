// One ir::Shape as an SVG element: the shortest path data the optimize
// level allows, the paint attributes and colour / gradient references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "ir/records.h"
#include "svg/svg_options.h"

namespace shapewell::svg {

// Gradient index -> number of its written definition (id "g<n>").
using GradientNumbers = std::unordered_map<uint32_t, std::size_t>;

// "#RRGGBB", upper-case hex; alpha is never written.
std::string color_text(Rgba color);

// Colour text of a solid paint; "url(#g<n>)" for a gradient with a written
// definition, else the gradient's fallback colour.
std::string paint_value(const ir::Shape& shape, const GradientNumbers& numbers);

// The paint attributes: outline stroke, seam stroke, or plain fill.
std::string write_paint(const SvgOptions& options, const ir::Shape& shape, const GradientNumbers& numbers);

// Appends the shape's element (nothing for a path with empty data).
void write_shape(const SvgOptions& options, std::string& out, const ir::Shape& shape, bool with_paint,
                 const GradientNumbers& numbers);

// The six numbers of a cubic command, absolute or relative to `current`,
// joined with "," except before a "-".
std::string path_points(Point c1, Point c2, Point end, std::optional<int32_t> precision);
std::string path_points_relative(Point c1, Point c2, Point end, Point current,
                                 std::optional<int32_t> precision);

// The path data of all subpaths of a shape (empty when it has no segment).
std::string path_data(const SvgOptions& options, const ir::Shape& shape);

}  // namespace shapewell::svg
