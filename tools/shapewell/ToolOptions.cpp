#include "ToolOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace shapewell_tool {
namespace {

std::optional<double> parseNumber(const QString& text) {
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Rounds half away from zero and clamps into [lo, hi]; NaN gives fallback.
int64_t clampToRange(double v, int64_t lo, int64_t hi, int64_t fallback) {
    if (std::isnan(v)) return fallback;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return std::clamp<int64_t>(static_cast<int64_t>(std::round(v)), lo, hi);
}

std::optional<bool> parseBool(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) return false;
    return std::nullopt;
}

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

}  // namespace

std::variant<ToolOptions, UsageError> parseArguments(const QStringList& arguments) {
    ToolOptions o;
    plx_config_default(&o.config);
    o.config.fit_gradients = 0;
    bool quantize = false;
    std::optional<double> quantizeColors;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        if (name.startsWith(QLatin1String("--"))) {
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = name.mid(eq + 1);
                name = name.left(eq);
            }
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) { o.help = true; continue; }
        if (name == QLatin1String("--progress")) { o.progress = true; continue; }

        auto value = [&]() -> std::optional<QString> {
            if (inlineValue) return inlineValue;
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        auto number = [&](const QString& v) { return parseNumber(v); };
        auto bad = [&](const QString& v) {
            return UsageError{QStringLiteral("invalid value \"%1\" for %2").arg(v, name)};
        };

        static const char* const kValued[] = {
            "--input", "--output", "--colormode", "--hierarchical", "--color_precision", "--gradient_step",
            "--corner_threshold", "--segment_length", "--splice_threshold", "--path_precision", "--mode",
            "--filter_speckle", "--fit_gradients", "--gradient_stops", "--enable_color_quantization",
            "--color_quantization_colors"};
        const bool known = std::any_of(std::begin(kValued), std::end(kValued),
                                       [&](const char* k) { return name == QLatin1String(k); });
        if (!known) return UsageError{QStringLiteral("unknown option %1").arg(name)};
        const std::optional<QString> v = value();
        if (!v) return UsageError{QStringLiteral("missing value for %1").arg(name)};

        if (name == QLatin1String("--input")) {
            o.input = *v;
        } else if (name == QLatin1String("--output")) {
            o.output = *v;
        } else if (name == QLatin1String("--colormode")) {
            if (*v == QLatin1String("color")) o.config.clustering = 0;
            else if (*v == QLatin1String("bw")) o.config.clustering = 1;
            else return bad(*v);
        } else if (name == QLatin1String("--hierarchical")) {
            if (*v == QLatin1String("stacked")) o.config.hierarchical = 0;
            else if (*v == QLatin1String("cutout")) o.config.hierarchical = 1;
            else return bad(*v);
        } else if (name == QLatin1String("--mode")) {
            if (*v == QLatin1String("spline")) o.config.mode = 2;
            else if (*v == QLatin1String("polygon")) o.config.mode = 1;
            else if (*v == QLatin1String("pixel")) o.config.mode = 0;
            else return bad(*v);
        } else if (name == QLatin1String("--fit_gradients") || name == QLatin1String("--enable_color_quantization")) {
            const auto b = parseBool(*v);
            if (!b) return bad(*v);
            if (name == QLatin1String("--fit_gradients")) o.config.fit_gradients = *b ? 1 : 0;
            else quantize = *b;
        } else {
            const auto n = number(*v);
            if (!n) return bad(*v);
            if (name == QLatin1String("--color_precision"))
                o.config.color_precision = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 6));
            else if (name == QLatin1String("--gradient_step"))
                o.config.layer_difference = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 16));
            else if (name == QLatin1String("--corner_threshold"))
                o.config.corner_threshold = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 60));
            else if (name == QLatin1String("--splice_threshold"))
                o.config.splice_threshold = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 45));
            else if (name == QLatin1String("--path_precision"))
                o.config.path_precision = static_cast<int32_t>(clampToRange(*n, kI32Min, kI32Max, 2));
            else if (name == QLatin1String("--segment_length"))
                o.config.length_threshold = *n;  // the engine repairs negative and non-finite values
            else if (name == QLatin1String("--filter_speckle"))
                o.config.filter_speckle = static_cast<uint32_t>(clampToRange(*n, 0, kU32Max, 4));
            else if (name == QLatin1String("--gradient_stops"))
                o.config.gradient_stops = static_cast<uint32_t>(clampToRange(*n, 2, kU32Max, 8));
            else if (name == QLatin1String("--color_quantization_colors"))
                quantizeColors = *n;
        }
    }
    if (quantize)
        o.config.max_colors = static_cast<uint32_t>(clampToRange(quantizeColors.value_or(2.0), 2, kU32Max, 2));
    else
        o.config.max_colors = 0;

    if (!o.help) {
        if (o.input.isEmpty()) return UsageError{QStringLiteral("missing --input")};
        if (o.output.isEmpty()) return UsageError{QStringLiteral("missing --output")};
    }
    return o;
}

QString helpText() {
    return QStringLiteral(
        "Usage: shapewell --input IMAGE --output SVG [options]\n"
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
        "  --progress                        report progress on standard error\n"
        "  --help                            show this text\n"
        "\n"
        "Out-of-range numbers are clamped. Exit status 0 on success; on failure a\n"
        "non-zero status with a one-line reason on standard error.\n");
}

}  // namespace shapewell_tool
