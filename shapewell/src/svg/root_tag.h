// The root start tag of an SVG document, found and rewritten in its bytes:
// a viewBox added, the fixed size dropped. Only that tag is decoded; every
// other byte stays as it is, and in doubt the document is left alone. Used
// after the engine by the tracer tool and by the application core, neither
// of which parses the rest of the document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shapewell::svg {

// Half-open range [begin, end) of bytes.
struct TextRange {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const TextRange&) const = default;
};

// "<svg" through the closing ">" of the first svg element outside comments;
// quoted values may hold ">". None when there is no such complete tag.
std::optional<TextRange> root_tag(std::string_view svg);

struct TagAttribute {
    std::string_view name;   // as written
    std::string_view value;  // without quotes; empty when absent
    TextRange range;         // bytes of the tag, from the name through the value
};

// The attributes of an svg start tag in order; none when `tag` does not
// start with "<svg". A stray "=" is skipped, an unclosed quote runs to the end.
std::vector<TagAttribute> tag_attributes(std::string_view tag);

// A length in user units: plain, "px" or "pt" (taken as it stands); none
// otherwise. Never follows the process locale.
std::optional<double> parse_length(std::string_view value);

// Whole numbers as integers, anything else as printf's "%g"; never localised.
std::string format_number(double value);

// New text for the document: `text` goes in at byte `offset`.
struct Insertion {
    size_t offset = 0;
    std::string text;
};

// The root tag of `svg` rewritten: without a viewBox it gains "0 0 width
// height" from its own width and height (both lengths above zero), right
// after the element name; then, only when `responsive`, a tag with a
// viewBox loses its width and height attributes and the white space before
// them. Its range and new text; none when nothing changes.
struct TagRewrite {
    TextRange tag;
    std::string text;
};
std::optional<TagRewrite> normalized_root(std::string_view svg, bool responsive);

// A root without viewBox gains one in pixel coordinates after its last
// attribute; width and height stay. None when it has one or there is no root.
std::optional<Insertion> pixel_view_box(std::string_view svg, size_t width, size_t height);

}  // namespace shapewell::svg
