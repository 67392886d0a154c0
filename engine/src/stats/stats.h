// Trace statistics read back from the finished SVG text with a small tag
// scanner, so they count what a reader of the SVG sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plx::stats {

struct SvgCounts {
    uint32_t paths = 0;      // path-like elements
    uint32_t subpaths = 0;   // their subpaths
    uint32_t fills = 0;      // distinct fill values other than "none"
    uint32_t gradients = 0;  // gradient definitions
    uint32_t nodes = 0;      // path nodes
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const SvgCounts&, const SvgCounts&) = default;
};

// Counters wrap at 32 bits.
SvgCounts scan(std::string_view svg);

struct PathCounts {
    uint32_t moves = 0;  // subpaths
    uint32_t nodes = 0;  // completed number groups of the commands
    friend bool operator==(const PathCounts&, const PathCounts&) = default;
};

// The subpaths and nodes of one d attribute; 64 bytes at a time.
PathCounts path_counts(std::string_view d);

// The same, byte by byte in the plain way: a letter other than e or E sets
// the command (Z none), a number is a sign, digit or point followed by
// digits, one point and exponents with their signs.
PathCounts path_counts_plain(std::string_view d);

// The double-quoted value of attribute `name` in a tag's text; the name
// must start the text or follow a space, tab, line feed, form feed or
// carriage return.
std::optional<std::string_view> attribute_value(std::string_view tag, std::string_view name);

// A length attribute without its trailing "px", rounded half away from
// zero and saturated to u32; missing or unparsable gives 0.
uint32_t length_attribute(std::string_view tag, std::string_view name);

// The next number of a list split at whitespace and commas, skipping empty
// pieces and pieces that do not parse; advances past it. Nothing at the end.
std::optional<double> parse_number(std::string_view& list);

// A whole text as a decimal floating-point number (sign, digits with an
// optional point, exponent, or inf/infinity/nan in any case).
std::optional<double> parse_f64(std::string_view text);

}  // namespace plx::stats
