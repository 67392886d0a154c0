#pragma once

#include <cstdint>
#include <string>

namespace shapewell_tool {

// Gives the document's root element a viewBox in pixel coordinates when it
// has none; width and height stay. Text before the root (declaration,
// comments) is skipped; a document without a root is returned unchanged.
std::string withViewBox(std::string svg, uint32_t width, uint32_t height);

}  // namespace shapewell_tool
