/*
 * Turns a colour into a 24-bit 0xRRGGBB value and writes that value back in its shortest spelling.
 * minifyColor drives both halves: parseColor tries hex, then rgb(), then the keyword table, and
 * shortestText compares the hex form with the keywords for the same value. Text that no parser
 * accepts passes through untouched, which lets callers hand over values such as none or url()
 * without checking first. Nothing here keeps state between calls.
 */
#include "Colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "Numbers.h"

namespace optimize {
namespace {

// One keyword and its 0xRRGGBB value. Names must be lower case, because parseColor lowers the
// input before comparing. Several names may share a value, as aqua and cyan do.
struct NamedColor {
    const char* name;
    uint32_t rgb;
};

// The SVG colour keywords.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    // The negative result marks a character that is no hex digit, which makes parseHex reject the
    // whole text.
    return -1;
}

std::optional<uint32_t> parseHex(QStringView text) {
    // Sizes 4 and 7 include the hash. Forms with an alpha digit have 5 or 9 characters and are
    // refused, since the 24-bit result has no room for alpha.
    if (!text.startsWith(u'#') || (text.size() != 4 && text.size() != 7)) return std::nullopt;
    uint32_t rgb = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const int v = hexValue(text[i]);
        if (v < 0) return std::nullopt;
        rgb = rgb * 16 + static_cast<uint32_t>(v);
        // The short form doubles its digits: #abc is read as 0xaabbcc.
        if (text.size() == 4) rgb = rgb * 16 + static_cast<uint32_t>(v);
    }
    return rgb;
}

// rgb(r, g, b) with integers or percentages (all of one kind).
std::optional<uint32_t> parseRgbFunction(QStringView text) {
    if (!text.startsWith(u"rgb(", Qt::CaseInsensitive) || !text.endsWith(u')')) return std::nullopt;
    // Strips the four characters of "rgb(" and the closing bracket, so "rgb(1,2,3)" leaves
    // "1,2,3". For "rgb()" the rest is empty and parseNumberList refuses it.
    QString inner = text.mid(4, text.size() - 5).toString();
    const bool percent = inner.contains(u'%');
    if (percent) {
        // Mixed lists such as "50%,0,0" are refused and the value stays as written.
        if (inner.count(u'%') != 3) return std::nullopt;
        // The number parser knows no percent sign; the flag above remembers how to scale.
        inner.remove(u'%');
    }
    const auto numbers = parseNumberList(inner);
    if (!numbers || numbers->size() != 3) return std::nullopt;
    uint32_t rgb = 0;
    for (double v : *numbers) {
        double channel = percent ? v * 255.0 / 100.0 : v;
        // A fractional channel like 1.5 is refused instead of rounded; percentages may give
        // fractions, and 50% becomes 127.5, then 128.
        if (!percent && channel != std::floor(channel)) return std::nullopt;
        // Clamping comes before the cast because converting a negative double to an unsigned type
        // is undefined. 300 becomes 255 and -5 becomes 0.
        channel = std::clamp(std::round(channel), 0.0, 255.0);
        rgb = rgb * 256 + static_cast<uint32_t>(channel);
    }
    return rgb;
}

std::optional<uint32_t> parseColor(const QString& value) {
    const QString trimmed = value.trimmed();
    // The optional is tested, not the number in it, so black with value 0 still counts as found.
    if (const auto hex = parseHex(trimmed)) return hex;
    if (const auto rgb = parseRgbFunction(trimmed)) return rgb;
    const QString lower = trimmed.toLower();
    for (const NamedColor& named : kNamedColors) {
        if (lower == QLatin1StringView(named.name)) return named.rgb;
    }
    return std::nullopt;
}

QString shortestText(uint32_t rgb) {
    const auto nibble = [rgb](int shift) { return (rgb >> shift) & 0xf; };
    QString best;
    // Three digits are possible only if both digits of each channel agree: 0xffcc00 gives #fc0,
    // whereas 0xffcc01 needs all six.
    if (nibble(20) == nibble(16) && nibble(12) == nibble(8) && nibble(4) == nibble(0))
        best = QStringLiteral("#%1%2%3").arg(nibble(20), 0, 16).arg(nibble(12), 0, 16).arg(nibble(4), 0, 16);
    else
        best = QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
    for (const NamedColor& named : kNamedColors) {
        // Only a strictly shorter keyword replaces the current best. Red beats #f00, aqua loses to
        // #0ff at equal length, and of gray and grey the earlier entry stays.
        if (named.rgb == rgb && qsizetype(std::char_traits<char>::length(named.name)) < best.size())
            best = QLatin1StringView(named.name);
    }
    return best;
}

}  // namespace

QString minifyColor(const QString& value) {
    const std::optional<uint32_t> rgb = parseColor(value);
    if (!rgb) return value;
    const QString shortest = shortestText(*rgb);
    // On equal length the new text still wins, so "AQUA" becomes "#0ff" and different spellings of
    // one colour end up identical. Black comes out as #000, a form the default-value check in
    // Cleanup.cpp recognises.
    return shortest.size() <= value.size() ? shortest : value;
}

}  // namespace optimize
