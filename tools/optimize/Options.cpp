/*
 * Turns command-line words into an Options value and supplies the usage text. Three tables tie
 * option names to members of Options: switches, precisions and thresholds. A switch stands alone,
 * while a name from the other two tables takes the following word as its value, which is read as a
 * double and then clamped to the range of its kind. Parsing stops at the first word that does not
 * fit, and the caller then gets an error line and no options at all.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace optimize {
namespace {

// Pairs an option name with a pointer to member, so one lookup serves every switch and the table
// holds no reference to a particular Options object.
struct BoolFlag {
    const char* name;
    bool Options::*field;
};

// A switch is recognised only through its row here. Rows can only turn a member on, so a pass that
// should run by default would need a different mechanism.
const BoolFlag kBoolFlags[] = {
    {"--remove-metadata", &Options::removeMetadata},
    {"--merge-paths", &Options::mergePaths},
    {"--remove-hidden", &Options::removeHidden},
    {"--minify-colors", &Options::minifyColors},
    {"--remove-empty-attrs", &Options::removeEmptyAttrs},
    {"--remove-empty-containers", &Options::removeEmptyContainers},
    {"--collapse-groups", &Options::collapseGroups},
    {"--remove-comments", &Options::removeComments},
    {"--trim-ids", &Options::trimIds},
    {"--remove-title", &Options::removeTitle},
    {"--remove-desc", &Options::removeDesc},
    {"--remove-unused-defs", &Options::removeUnusedDefs},
    {"--trim-xml-space", &Options::trimXmlSpace},
    {"--remove-default-attrs", &Options::removeDefaultAttrs},
    {"--remove-xmlns-xlink", &Options::removeXmlnsXlink},
    {"--enable-advanced-path-rewriting", &Options::advancedPathRewriting},
    {"--context-aware-precision", &Options::contextAwarePrecision},
    {"--remove-leading-zeros", &Options::removeLeadingZeros},
};

// Same scheme for options with a whole-number value; the member type keeps these rows apart from
// the thresholds, which are stored as doubles.
struct IntFlag {
    const char* name;
    int Options::*field;
};

// Values stored through these rows pass through clampPrecision. A member whose option is absent
// keeps its initial -1, which the fallback to the general precision depends on.
const IntFlag kPrecisionFlags[] = {
    {"--precision", &Options::precision},
    {"--numeric-precision", &Options::numericPrecision},
    {"--coordinate-precision", &Options::coordinatePrecision},
    {"--transform-precision", &Options::transformPrecision},
};

struct DoubleFlag {
    const char* name;
    double Options::*field;
};

// Distances rather than digit counts, so they keep their fraction and are limited by
// kMaxThreshold.
const DoubleFlag kThresholdFlags[] = {
    {"--polyline-detection-threshold", &Options::polylineThreshold},
    {"--path-smoothing-tolerance", &Options::smoothingTolerance},
};

// Largest threshold honoured, in user units: beyond it curves would lose their shape.
constexpr double kMaxThreshold = 10.0;
// The help text spells out this limit and kMaxThreshold as plain numbers, so a change here has to
// be repeated there.
constexpr int kMaxPrecision = 8;

// Whole text as a number in C syntax ("-3", "2.0", "1e1", "+4"); no NaN.
std::optional<double> parseNumber(const QString& text) {
    // from_chars accepts neither leading white space nor a plus sign, so the text is trimmed and a
    // leading plus is stepped over before the call.
    std::string s = text.trimmed().toStdString();
    const size_t skip = !s.empty() && s.front() == '+' ? 1 : 0;
    // Rejects an empty value and a lone "+", which leave no characters to read.
    if (s.size() == skip) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data() + skip, s.data() + s.size(), value);
    // The number must reach the end of the text: "3px" stops at the p and is refused. This check
    // comes before the range check because from_chars also reports where an out-of-range number
    // ends, so "1e999x" is refused too.
    if (end != s.data() + s.size() || std::isnan(value)) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow keeps its sign so that the clamp still applies; underflow is zero.
        const auto e = s.find_first_of("eE");
        // from_chars reports overflow and underflow with the same code and leaves value untouched,
        // so the sign of the exponent tells them apart. "1e-999" becomes 0, "1e999" becomes
        // positive infinity and "-1e999" negative infinity.
        const bool tiny = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-';
        value = tiny ? 0.0 : (s.front() == '-' ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

// Both limits are tested before the cast, because converting an infinity or a huge double to int
// is undefined. A negative input gives 0, never the -1 that means "not given". Between the limits
// halves round away from zero: 2.5 gives 3 and 0.4 gives 0.
int clampPrecision(double value) {
    if (value <= 0.0) return 0;
    if (value >= kMaxPrecision) return kMaxPrecision;
    return static_cast<int>(std::round(value));
}

}  // namespace

// Goes through the list once, left to right. A repeated value option overwrites the earlier value,
// but an earlier bad value still fails, since each one is checked when it is met.
ParsedOptions parseArguments(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // Asking for help does not end the loop, so an unknown option after it is still reported
        // as an error.
        if (arg == u"--help" || arg == u"-h") {
            options.showHelp = true;
            continue;
        }
        // Names must match exactly, including case. A joined form such as "--precision=3" matches
        // no row and ends up as an unknown option.
        const auto boolIt = std::find_if(std::begin(kBoolFlags), std::end(kBoolFlags),
                                         [&](const BoolFlag& f) { return arg == QLatin1StringView(f.name); });
        if (boolIt != std::end(kBoolFlags)) {
            options.*(boolIt->field) = true;
            continue;
        }

        // Both value tables are searched up front, so the checks for an unknown name and for a
        // missing value are written once. No name appears in both tables, so at most one of the
        // two iterators is a hit.
        const auto intIt = std::find_if(std::begin(kPrecisionFlags), std::end(kPrecisionFlags),
                                        [&](const IntFlag& f) { return arg == QLatin1StringView(f.name); });
        const auto dblIt =
            std::find_if(std::begin(kThresholdFlags), std::end(kThresholdFlags),
                         [&](const DoubleFlag& f) { return arg == QLatin1StringView(f.name); });
        if (intIt == std::end(kPrecisionFlags) && dblIt == std::end(kThresholdFlags))
            return {std::nullopt, QStringLiteral("unknown option %1").arg(arg)};

        if (i + 1 >= arguments.size())
            return {std::nullopt, QStringLiteral("option %1 needs a value").arg(arg)};
        // Advancing the index here consumes the value, so the loop never takes it for an option.
        // That is what lets "--precision -3" work; "--precision --help" fails because "--help" is
        // not a number.
        const QString& text = arguments.at(++i);
        const std::optional<double> value = parseNumber(text);
        if (!value) return {std::nullopt, QStringLiteral("option %1: \"%2\" is not a number").arg(arg, text)};

        // The unknown-option check above guarantees a hit in one table, so the else branch can use
        // dblIt without testing it. There 25 becomes 10 and -1 becomes 0; infinities clamp the
        // same way.
        if (intIt != std::end(kPrecisionFlags))
            options.*(intIt->field) = clampPrecision(*value);
        else
            options.*(dblIt->field) = std::clamp(*value, 0.0, kMaxThreshold);
    }
    return {options, QString()};
}

// The option list is written by hand and not built from the tables, so a new row needs an entry
// here as well.
QString helpText() {
    return QStringLiteral(R"(Usage: optimize [options] < input.svg > output.svg

Reads one SVG document on standard input and writes the optimized document on
standard output. Exit status 0 on success; on failure nothing is written to
standard output and one line on standard error gives the reason.
The root's viewBox, width and height are never changed. Documents with a
DOCTYPE that references external files or declares more than a few (or nested)
entities are refused; nothing outside the input is ever read.

Options (any order, each at most once in effect; the last value wins):
  --remove-metadata            drop <metadata>, elements and attributes of editor
                               namespaces (Inkscape, Sodipodi, Illustrator, Sketch,
                               RDF/Dublin Core) and namespace declarations left unused
  --remove-comments            drop comments
  --remove-title               drop <title> elements
  --remove-desc                drop <desc> elements
  --remove-hidden              drop elements that cannot render: display="none",
                               opacity="0", zero-sized rect/circle/ellipse, empty path
                               data or points (kept when something references them)
  --remove-unused-defs         drop gradients, patterns, clip paths, masks, markers,
                               symbols, filters and <defs> content nobody references
                               (nothing when scripts, animations or an external
                               style sheet might refer to ids)
  --trim-ids                   drop id attributes that nothing references
  --remove-empty-attrs         drop attributes with an empty value (except
                               conditional-processing ones, where empty means "never")
  --remove-empty-containers    drop <g>, <defs>, <a>, <switch>, <symbol>, <pattern>,
                               <clipPath>, <mask> without children (unless referenced
                               or filtered)
  --remove-default-attrs       drop attributes equal to their initial value where
                               inheritance cannot make a difference
  --remove-xmlns-xlink         drop the xlink namespace declaration when no
                               element or attribute uses it
  --trim-xml-space             drop white space between elements outside text content
  --collapse-groups            replace a <g> by its only child when its attributes
                               can move to that child; unwrap attribute-less groups
  --merge-paths                join neighbouring <path> elements with identical
                               attributes when their bounds do not overlap (not for
                               stroked paths, markers or bounding-box paint)
  --minify-colors              write colours in their shortest form (#rgb, #rrggbb
                               or a keyword, rgb() converted)
  --precision N                decimals for every number class below whose own
                               option is absent
  --coordinate-precision N     decimals of path data, points and geometry attributes
  --transform-precision N      decimals of translations in transforms; scale,
                               rotation, skew and matrix factors keep 6 significant
                               digits
  --numeric-precision N        decimals of other numbers (stroke widths, dash
                               arrays, font sizes); opacities, gradient offsets and
                               miter limits keep at least two decimals
  --context-aware-precision    add decimals for small drawings: one per power of ten
                               the viewBox (or the width and height) is below 1000
  --remove-leading-zeros       write 0.5 as .5 in every number the tool writes
  --enable-advanced-path-rewriting
                               write each path segment in its shortest form (absolute
                               or relative, H/V/S/T shortcuts, repeated command
                               letters omitted) and turn curves whose control points
                               lie within the polyline threshold of their chord into
                               lines
  --polyline-detection-threshold X
                               distance in user units (0..10) for the line test above
  --path-smoothing-tolerance X distance in user units (0..10) within which a curve's
                               first control point counts as the mirror of the
                               previous one, so it is written as S or T
  --help                       show this text

Precisions are clamped to 0..8; values may be negative or in exponent form.
Without a precision option numbers keep their value. Sizes (width, height,
radii) and lengths keep at least two significant digits, so nothing thin
vanishes; under an enlarging transform numbers get one more decimal per power
of ten of the enlargement. Numbers in object-bounding-box units, inside
markers, symbols, patterns, masks, filters and nested <svg> elements, in
percentages or in units other than px are never rounded; neither are clip
paths and user-space gradients when transforms make their user space unclear.
The DOCTYPE is not written back: internal entities are already expanded.
)");
}

}  // namespace optimize
