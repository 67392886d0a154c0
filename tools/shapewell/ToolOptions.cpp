/*
 * Turns the command line into the tool's options and the engine's configuration, or into a usage
 * error for the first mistake met. The configuration starts from the engine's defaults and is
 * overwritten in one pass from left to right, so the last use of a repeated option counts. Text
 * goes through small parsers that answer nullopt for what they cannot read, and numbers are then
 * clamped to fit their field. Settings that depend on each other, and the required paths, are
 * settled after the pass, so the order of options does not matter to them.
 */
#include "ToolOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace shapewell_tool {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the caller's characters and lives no longer than they do; text of
// nothing but white space gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts a number only if it fills the whole trimmed text: 12px is refused, as is a figure too
// large for a double. The words inf and nan do parse, so callers must cope with non-finite values.
std::optional<double> parseNumber(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t.empty()) return std::nullopt;
    const char* begin = t.data();
    const char* end = begin + t.size();
    // std::from_chars takes a minus sign but no plus sign.
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Rounds half away from zero and clamps into [lo, hi]; NaN gives fallback.
int64_t clampToRange(double v, int64_t lo, int64_t hi, int64_t fallback) {
    if (std::isnan(v)) return fallback;
    // The bounds are tested before the cast, since converting a double outside the range of
    // int64_t is undefined. Infinities end here too. Between the bounds, 2.5 becomes 3 and -2.5
    // becomes -3.
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return std::clamp<int64_t>(static_cast<int64_t>(std::round(v)), lo, hi);
}

// Letter case and surrounding white space do not matter, so " Yes " is true; other words give
// nullopt, which the caller reports as an invalid value.
std::optional<bool> parseBool(std::string_view text) {
    std::string t(trimmed(text));
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (t == "true" || t == "1" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "no") return false;
    return std::nullopt;
}

// Held as int64_t so that one clamp function serves both the signed and the unsigned 32-bit
// fields.
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

}  // namespace

std::variant<ToolOptions, UsageError> parseArguments(const std::vector<std::string>& arguments) {
    ToolOptions o;
    // Must come before the loop, or it would wipe out what the options set.
    plx_config_default(&o.config);
    o.config.fit_gradients = 0;
    // Kept out of the configuration until the loop ends, because the switch and the colour count
    // may come in either order.
    bool quantize = false;
    std::optional<double> quantizeColors;

    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            // Splits at the first equals sign, so --output=a=b.svg names the file a=b.svg. An
            // empty inline value still counts as given: --output= passes here and is reported as a
            // missing --output at the end.
            const size_t eq = name.find('=');
            if (eq != std::string::npos && eq > 0) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        if (name == "--progress") {
            o.progress = true;
            continue;
        }

        // Without an inline value the next argument is taken as it stands, which lets
        // --path_precision -1 work. Advancing i keeps the loop from reading that argument again as
        // an option name.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        auto number = [&](const std::string& v) { return parseNumber(v); };
        auto bad = [&](const std::string& v) {
            return UsageError{"invalid value \"" + v + "\" for " + name};
        };

        static const char* const kValued[] = {"--input",
                                              "--output",
                                              "--colormode",
                                              "--hierarchical",
                                              "--color_precision",
                                              "--gradient_step",
                                              "--corner_threshold",
                                              "--segment_length",
                                              "--splice_threshold",
                                              "--path_precision",
                                              "--mode",
                                              "--filter_speckle",
                                              "--fit_gradients",
                                              "--gradient_stops",
                                              "--enable_color_quantization",
                                              "--color_quantization_colors",
                                              "--max-memory"};
        // Checked before a value is taken, so a misspelt last option is reported as unknown and
        // not as lacking a value. A new option with a value needs an entry in the table and a
        // branch below; with the entry alone it would be parsed as a number and dropped.
        const bool known =
            std::any_of(std::begin(kValued), std::end(kValued), [&](const char* k) { return name == k; });
        if (!known) return UsageError{"unknown option " + name};
        const std::optional<std::string> v = value();
        if (!v) return UsageError{"missing value for " + name};

        if (name == "--input") {
            o.input = *v;
        } else if (name == "--output") {
            o.output = *v;
        } else if (name == "--colormode") {
            // These words must match exactly: unlike booleans and numbers they are neither trimmed
            // nor lowered, so Color is refused.
            if (*v == "color")
                o.config.clustering = PLX_CLUSTERING_COLOR;
            else if (*v == "bw")
                o.config.clustering = PLX_CLUSTERING_BINARY;
            else
                return bad(*v);
        } else if (name == "--hierarchical") {
            if (*v == "stacked")
                o.config.hierarchical = PLX_HIERARCHICAL_STACKED;
            else if (*v == "cutout")
                o.config.hierarchical = PLX_HIERARCHICAL_CUTOUT;
            else
                return bad(*v);
        } else if (name == "--mode") {
            if (*v == "spline")
                o.config.mode = PLX_MODE_SPLINE;
            else if (*v == "polygon")
                o.config.mode = PLX_MODE_POLYGON;
            else if (*v == "pixel")
                o.config.mode = PLX_MODE_PIXEL;
            else
                return bad(*v);
        } else if (name == "--max-memory") {
            // A budget of nothing or less would refuse every image: a mistake, not a wish.
            const auto n = number(*v);
            // The negated comparison also catches NaN, which compares false with everything.
            // Infinity passes it and needs the second test.
            if (!n || !(*n >= 1.0) || !std::isfinite(*n)) return bad(*v);
            // Held where the figure in bytes still fits 64 bits.
            constexpr uint64_t kMostMiB = UINT64_MAX >> 20;
            // Fractions are dropped, so 1.9 gives 1. The ceiling is 2^44 - 1, which a double holds
            // exactly, so the cast stays in range.
            o.maxMemoryMiB = static_cast<uint64_t>(std::min(std::floor(*n), static_cast<double>(kMostMiB)));
        } else if (name == "--fit_gradients" || name == "--enable_color_quantization") {
            const auto b = parseBool(*v);
            if (!b) return bad(*v);
            if (name == "--fit_gradients")
                o.config.fit_gradients = *b ? 1 : 0;
            else
                quantize = *b;
        } else {
            // The remaining options are numeric. Most are clamped only to what their field can
            // hold, not to the narrower ranges in the help text: --color_precision 12 is passed on
            // as 12. The last argument of each clamp is used for NaN alone.
            const auto n = number(*v);
            if (!n) return bad(*v);
            if (name == "--color_precision")
                o.config.color_precision = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 6));
            else if (name == "--gradient_step")
                o.config.layer_difference = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 16));
            else if (name == "--corner_threshold")
                o.config.corner_threshold = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 60));
            else if (name == "--splice_threshold")
                o.config.splice_threshold = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 45));
            else if (name == "--path_precision")
                o.config.path_precision = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 2));
            else if (name == "--segment_length")
                o.config.length_threshold = *n;  // the engine repairs negative and non-finite values
            else if (name == "--filter_speckle")
                o.config.filter_speckle = static_cast<uint32_t>(clampToRange(*n, 0, kU32Max, 4));
            else if (name == "--gradient_stops")
                o.config.gradient_stops = static_cast<uint32_t>(clampToRange(*n, 2, kU32Max, 8));
            else if (name == "--color_quantization_colors")
                quantizeColors = *n;
        }
    }
    // Quantizing without a count means 2 colours, and a count below 2 is raised to 2. A count
    // without the switch has no effect, as max_colors is then 0.
    if (quantize)
        o.config.max_colors =
            static_cast<uint32_t>(clampToRange(quantizeColors.value_or(2.0), 2, kU32Max, 2));
    else
        o.config.max_colors = 0;

    // A request for help needs no paths, but a bad option elsewhere on the command line has
    // already returned its error.
    if (!o.help) {
        if (o.input.empty()) return UsageError{"missing --input"};
        if (o.output.empty()) return UsageError{"missing --output"};
    }
    return o;
}

// Returns a string literal, which the caller must not free. The defaults in parentheses are plain
// text, not read from the configuration, so a changed default has to be changed here as well.
const char* helpText() {
    return "Usage: shapewell --input IMAGE --output SVG [options]\n"
           "Traces a raster image (PNG, JPEG, GIF, WebP, BMP, TIFF) to SVG.\n"
           "\n"
           "  --input PATH                      image to trace\n"
           "  --output PATH                     SVG file to write (atomically)\n"
           "  --colormode color|bw              colour clusters or black-and-white threshold (color)\n"
           "  --hierarchical stacked|cutout     stacked shapes or shared-boundary cutout (stacked)\n"
           "  --color_precision N               significant bits per channel, 1-8 (6)\n"
           "  --gradient_step N                 colour difference between layers, 0-255 (16)\n"
           "  --corner_threshold DEG            minimum corner angle, 0-180 (60)\n"
           "  --segment_length PX               curve segment length (4.0)\n"
           "  --splice_threshold DEG            spline splice angle, 0-180 (45)\n"
           "  --path_precision N                decimals in path data; negative: unrounded (2)\n"
           "  --mode spline|polygon|pixel       curve fitting (spline)\n"
           "  --filter_speckle N                drop regions smaller than N x N pixels (4)\n"
           "  --fit_gradients true|false        paint colour ramps with gradients (false)\n"
           "  --gradient_stops N                most stops per gradient, at least 2 (8)\n"
           "  --enable_color_quantization true|false  limit the number of colours (false)\n"
           "  --color_quantization_colors N     colour limit when quantizing, at least 2\n"
           "  --max-memory MB                   refuse images whose trace would need more than\n"
           "                                    MB mebibytes (default: what the system can spare)\n"
           "  --progress                        report progress on standard error\n"
           "  --help                            show this text\n"
           "\n"
           "Out-of-range numbers are clamped. Exit status 0 on success; on failure a\n"
           "non-zero status with a one-line reason on standard error.\n";
}

}  // namespace shapewell_tool
