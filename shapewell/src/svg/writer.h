// The SVG document writer: one ir::Document becomes the exact SVG text.
#pragma once

#include <string>

#include "ir/records.h"
#include "svg/svg_options.h"

namespace shapewell::svg {

std::string write_document(const SvgOptions& options, const ir::Document& document);

}  // namespace shapewell::svg
