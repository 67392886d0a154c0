/*
 * Writes an SVG of fixed, overlapping shapes as text without looking at any pixel value. A trace
 * checks the input and the cancel token once, derives the layer scheme and the precision from the
 * settings and passes them with the image size to the drawing function, which asks for one fill
 * per layer. Nothing is kept between calls, and progress is never reported.
 */
#include "trace/engines/PlaceholderTraceEngine.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "settings/ConversionSettings.h"

namespace {

// printf's "%.<precision>f", never localised.
void appendFixed(std::string& out, double value, int precision) {
    // Coordinates drawn here stay below 1000, so three digits, the point and at most 400 decimals
    // take 404 characters and fit. A negative precision means six decimals, as in printf.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      std::min(precision, 400));
    out.append(buffer, result.ptr);
}

// The high half comes first: 200 is 12 * 16 + 8 and gives C8.
void appendHex(std::string& out, std::uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[value >> 4];
    out += digits[value & 15];
}

}  // namespace

PlaceholderTraceEngine::Rgb PlaceholderTraceEngine::layerColor(double hue) {
    // Value times saturation, 0.56, is the span between the strongest and the weakest channel; the
    // 0.24 in `m` is then added to all three. The strongest so ends at 0.8.
    const double c = 0.8 * 0.7;
    const double m = 0.8 - c;
    const double t = std::isfinite(hue) ? 6.0 * hue : 0.0;
    // Rises from 0 to `c` and falls back over every two sixths of the circle. Hue 0.2 gives t =
    // 1.2 and x = 0.448, which ends as the colour 175, 204, 61.
    const double x = c * (1.0 - std::fabs((t - 2.0 * std::trunc(t / 2.0)) - 1.0));
    // Compared as doubles: a hue outside 0...1 must not overflow a cast.
    const double k = std::trunc(t);
    // These values serve the last sixth, k = 5, and any k not listed below. Hue 1 gives k = 6 and
    // x = 0, the same red as hue 0.
    double r = c, g = 0.0, b = x;
    if (k == 0) {
        r = c, g = x, b = 0.0;
    } else if (k == 1) {
        r = x, g = c, b = 0.0;
    } else if (k == 2) {
        r = 0.0, g = c, b = x;
    } else if (k == 3) {
        r = 0.0, g = x, b = c;
    } else if (k == 4) {
        r = x, g = 0.0, b = c;
    }
    auto channel = [m](double v) {
        // Clamped before the cast because a negative hue can push `x` out of its range. Fractions
        // are cut off, not rounded.
        return std::uint8_t(std::clamp(std::trunc((v + m) * 255.0), 0.0, 255.0));
    };
    return {channel(r), channel(g), channel(b)};
}

QByteArray PlaceholderTraceEngine::document(int width, int height, bool blackAndWhite, int pathPrecision) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    out += "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"#f0f0f0\"/>";

    auto point = [&](double x, double y) {
        appendFixed(out, x, pathPrecision);
        out += ' ';
        appendFixed(out, y, pathPrecision);
    };
    const int layers = blackAndWhite ? 2 : 5;
    for (int i = 0; i < layers; ++i) {
        std::string colour;
        if (blackAndWhite) {
            colour = i == 0 ? "#000000" : "#ffffff";
        } else {
            // Dividing by 5.0 gives the hues 0, 0.2, 0.4, 0.6 and 0.8, so the last layer does not
            // return to the red of the first.
            const Rgb rgb = layerColor(i / 5.0);
            colour = "#";
            for (std::uint8_t v : rgb) appendHex(colour, v);
        }
        out += "<g id=\"layer" + std::to_string(i) + "\">\n";
        for (int j = 0; j < 3; ++j) {
            // Positions ignore the image size, so shapes can run past a small view box. Path 2 of
            // layer 1 starts at x = 20 + 100 + 50 = 170 and y = 40 + 60 + 50 = 150.
            const double x = 20.0 * i + 50.0 * j + 50.0;
            const double y = 40.0 * i + 30.0 * j + 50.0;
            out += "<path d=\"M ";
            point(x, y);
            out += " C ";
            // The first control point moves down with the path number and the second with the
            // layer number, so each curve bends differently.
            point(x + 100, y + 20.0 * j);
            out += ", ";
            point(x + 200, y + 30.0 * i);
            out += ", ";
            point(x + 300, y + 50);
            out += " L ";
            point(x + 300, y + 150);
            out += " L ";
            point(x, y + 100);
            out += " Z\" fill=\"" + colour + "\" stroke=\"none\"/>\n";
        }
        out += "</g>\n";
    }
    out += "</svg>\n";
    return QByteArray::fromStdString(out);
}

QByteArray PlaceholderTraceEngine::trace(const TraceInput& input, const ConversionSettings& settings,
                                         const TraceQuality&, const CancelToken& cancel, const Progress&) {
    input.requireMatchingPixels();
    cancel.throwIfCancelled();
    const bool blackAndWhite =
        settings.resolvingPreset().clustering == ConversionSettings::Clustering::blackAndWhite;
    // The precision as passed in, not the resolved one.
    const int precision = int(std::clamp<qint64>(settings.pathPrecision, INT_MIN, INT_MAX));
    return document(input.width(), input.height(), blackAndWhite, precision);
}
