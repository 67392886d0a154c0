#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shapewell_tool {

// Gives the document's root element a viewBox in pixel coordinates when it
// has none; width and height stay. Text before the root (declaration,
// comments) is skipped. The insertion says where the attribute goes and its
// text; nullopt when the document has a viewBox already or no root.
struct Insertion {
    size_t offset = 0;
    std::string text;
};

std::optional<Insertion> viewBoxInsertion(std::string_view svg, uint32_t width, uint32_t height);

}  // namespace shapewell_tool
