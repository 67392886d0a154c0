// Rounding of numbers to the requested precisions, and path data rewriting.

#include <cmath>

#include "Passes.h"
#include "PathData.h"

namespace optimize {
namespace {

// Context-aware precision keeps the rounding error near 1/1000 of the drawing.
constexpr double kReferenceSize = 1000.0;
constexpr int kMaxDecimals = 12;

// The class decides how many decimals apply and whether two significant digits are kept; None
// leaves the attribute as written. The attribute loop passes over Transform as well, because
// transforms need the matrix in front of each operation and are rewritten separately.
enum class NumberClass { None, Position, Size, Length, Ratio, Points, PathData, Transform };

NumberClass classify(QStringView element, QStringView name) {
    if (name == u"d") return element == u"path" ? NumberClass::PathData : NumberClass::None;
    if (name == u"points") return NumberClass::Points;
    if (name == u"transform" || name == u"gradientTransform" || name == u"patternTransform")
        return NumberClass::Transform;
    if (name == u"x" || name == u"y" || name == u"cx" || name == u"cy" || name == u"x1" || name == u"y1" ||
        name == u"x2" || name == u"y2" || name == u"fx" || name == u"fy" || name == u"dx" || name == u"dy")
        return NumberClass::Position;
    if (name == u"width" || name == u"height" || name == u"r" || name == u"rx" || name == u"ry" ||
        name == u"fr")
        return NumberClass::Size;
    if (name == u"stroke-width" || name == u"stroke-dasharray" || name == u"stroke-dashoffset" ||
        name == u"font-size" || name == u"letter-spacing" || name == u"word-spacing")
        return NumberClass::Length;
    if (name == u"opacity" || name == u"fill-opacity" || name == u"stroke-opacity" ||
        name == u"stop-opacity" || name == u"flood-opacity" || name == u"offset" ||
        name == u"stroke-miterlimit")
        return NumberClass::Ratio;
    return NumberClass::None;
}

// Where numbers of an element may be rounded, and how finely.
struct Context {
    Matrix ctm;  // user space of the element's children
    // Cleared below a transform that cannot be parsed: the scale there is unknown, so nothing in
    // that subtree is rounded.
    bool roundable = true;
};

// The larger singular value of the 2x2 part, that is, the greatest factor by which any direction
// is enlarged; translation plays no part. For a = 3, d = 2, b = c = 0: t = 13, det = 6, the inner
// root is 5 and the result is sqrt(18 / 2) = 3. The inner limit of 0 absorbs a slightly negative
// difference from floating-point error, as can happen for a pure rotation.
double largestStretch(const Matrix& m) {
    const double t = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = m.a * m.d - m.b * m.c;
    return std::sqrt(std::max(0.0, (t + std::sqrt(std::max(0.0, t * t - 4 * det * det))) / 2));
}

// Extra decimals under an enlarging transform.
int scaleDecimals(const Matrix& m) {
    const double s = largestStretch(m);
    // A stretch of 1 or less adds nothing, so shrinking never lowers the precision; an infinite
    // stretch gets the maximum.
    if (!(s > 1.0) || !std::isfinite(s)) return std::isfinite(s) ? 0 : kMaxDecimals;
    // One more decimal for each started power of ten: 2 gives 1, 10 gives 1, 11 gives 2.
    // Subtracting 1e-9 keeps a stretch that is 10 but for floating-point noise from costing a
    // second decimal.
    return static_cast<int>(std::ceil(std::log10(s) - 1e-9));
}

// Walks down the tree with the matrix that leads from the current user space to the root's, and
// rewrites attributes in place. A new value is stored only if it is no longer than the old one.
// The options are held by reference and must outlive the object.
class Rounder final {
public:
    Rounder(const Options& options, int contextDecimals, bool flatUserSpace)
        : options_(options), context_(contextDecimals), flat_(flatUserSpace) {}

    void visit(Node& element, Context context) {
        const QStringView local = element.localName();
        if (!element.isSvg()) return;
        // Coordinates in these are relative to something only known where they are used.
        if (local == u"marker" || local == u"symbol" || local == u"pattern" || local == u"filter" ||
            local == u"svg" || local == u"mask" || local == u"foreignObject")
            return;
        // Clip paths and user-space gradients take the user space of the element
        // that uses them: only known when no transform or viewport changes it.
        if (local == u"clipPath" && (!flat_ || element.attr(u"clipPathUnits") == u"objectBoundingBox"))
            return;

        Matrix own = context.ctm;
        bool roundable = context.roundable;
        if (element.hasAttr(u"transform")) {
            const auto ops = parseTransform(element.attr(u"transform"));
            if (!ops) {
                roundable = false;
            } else {
                // The parent's matrix is passed, not the element's own, because the numbers of the
                // first operation live in the parent's space.
                if (roundable) rewriteTransform(element, u"transform", *ops, context.ctm);
                // Built from the operations as parsed, not from the rounded text, so rounding does
                // not creep into the scale used further down.
                own = context.ctm.then(toMatrix(*ops));
            }
        }
        if (roundable) roundAttributes(element, own);

        for (auto& child : element.children) {
            if (child->isElement()) visit(*child, Context{own, roundable});
        }
    }

private:
    // A negative base means no rounding and is passed on as -1. Otherwise the parts add up: base
    // 1, 2 from the context and a stretch of 10 give 1 + 2 + 1 = 4 decimals, capped at
    // kMaxDecimals.
    int coordinateDecimals(const Matrix& ctm) const {
        const int base = options_.coordinateDecimals();
        return base < 0 ? -1 : std::min(kMaxDecimals, base + context_ + scaleDecimals(ctm));
    }

    NumberStyle style(int decimals) const { return NumberStyle{decimals, options_.removeLeadingZeros}; }

    // Dropping leading zeros is reason enough to rewrite a value even when rounding is off.
    bool active(int decimals) const { return decimals >= 0 || options_.removeLeadingZeros; }

    void rewriteTransform(Node& element, QStringView name, const std::vector<TransformOp>& ops,
                          const Matrix& parent) {
        const int base = options_.transformDecimals();
        if (!active(base)) return;
        std::vector<NumberStyle> styles;
        Matrix prefix = parent;
        // Each operation is rounded for the scale of what precedes it. In "scale(100)
        // translate(1.234 0)" under an identity parent, the scale gets no extra decimals but the
        // translation gets 2, since its error is enlarged a hundredfold.
        for (const TransformOp& op : ops) {
            styles.push_back(
                style(base < 0 ? -1 : std::min(kMaxDecimals, base + context_ + scaleDecimals(prefix))));
            prefix = prefix.then(toMatrix({op}));
        }
        const QString text = formatTransform(ops, styles);
        if (text.size() <= element.attr(name).size()) element.setAttr(name.toString(), text);
    }

    void roundAttributes(Node& element, const Matrix& ctm) {
        const QStringView local = element.localName();
        const bool gradient = local == u"linearGradient" || local == u"radialGradient";
        Matrix space = ctm;
        bool geometry = true;
        if (gradient) {
            // Only user-space gradients have coordinates in the drawing's units.
            geometry = flat_ && element.attr(u"gradientUnits") == u"userSpaceOnUse";
            if (element.hasAttr(u"gradientTransform")) {
                const auto ops = parseTransform(element.attr(u"gradientTransform"));
                // With an unreadable transform the gradient's scale is unknown, so none of its
                // attributes are touched.
                if (!ops) return;
                rewriteTransform(element, u"gradientTransform", *ops, ctm);
                space = ctm.then(toMatrix(*ops));
            }
        }
        const int coordinates = coordinateDecimals(space);
        const int numericBase = options_.numericDecimals();
        const int lengths =
            numericBase < 0 ? -1 : std::min(kMaxDecimals, numericBase + context_ + scaleDecimals(space));
        // Ratios have no length unit, so context and scale play no part. The floor of two decimals
        // matters when 0 are requested: an opacity of 0.25 would otherwise become 0.
        const int ratios = numericBase < 0 ? -1 : std::max(numericBase, 2);

        for (Attribute& a : element.attributes) {
            if (!a.nsUri.isEmpty()) continue;
            switch (classify(local, a.name)) {
                case NumberClass::PathData:
                    rewritePath(a, coordinates, space);
                    break;
                case NumberClass::Points:
                    rewriteNumbers(a, coordinates, false);
                    break;
                case NumberClass::Position:
                    if (geometry) rewriteNumbers(a, coordinates, false);
                    break;
                case NumberClass::Size:
                    if (geometry) rewriteNumbers(a, coordinates, true);
                    break;
                case NumberClass::Length:
                    rewriteNumbers(a, lengths, true);
                    break;
                case NumberClass::Ratio:
                    rewriteNumbers(a, ratios, false);
                    break;
                case NumberClass::Transform:
                case NumberClass::None:
                    break;
            }
        }
    }

    // A number list (or one number with "px"), rounded. Sizes keep two
    // significant digits so that a thin stroke or a small radius never becomes 0.
    void rewriteNumbers(Attribute& a, int decimals, bool keepSignificant) {
        if (!active(decimals)) return;
        QStringView value = QStringView(a.value).trimmed();
        QString suffix;
        if (value.endsWith(u"px")) {
            value.chop(2);
            suffix = QStringLiteral("px");
        }
        const auto numbers = parseNumberList(value);
        // The unit is set aside and put back after rounding. It is accepted for a single number
        // only, because in "1 2px" it belongs to the last number and not to the list.
        if (!numbers || (!suffix.isEmpty() && numbers->size() != 1)) return;
        QString out;
        for (double v : *numbers) {
            int d = decimals;
            // 1 - floor(log10(|v|)) decimals show two significant digits: 0.0234 gives 1 + 2 = 3
            // and ends as 0.023 even when one decimal was requested. For 25 the term is 0, so the
            // requested count wins. Zero is left out because it has no logarithm.
            if (keepSignificant && d >= 0 && v != 0.0)
                d = std::max(
                    d, std::min(kMaxDecimals, 1 - static_cast<int>(std::floor(std::log10(std::fabs(v))))));
            if (!out.isEmpty()) out += u' ';
            out += formatNumber(v, style(d));
        }
        out += suffix;
        if (out.size() <= a.value.size()) a.value = out;
    }

    void rewritePath(Attribute& a, int decimals, const Matrix& ctm) {
        if (!active(decimals) && !options_.advancedPathRewriting) return;
        const auto segments = parsePath(a.value);
        if (!segments) return;  // left as written: renderers draw up to the first error
        // Thresholds are in the drawing's units; convert them to the path's own.
        const double stretch = std::max(1e-12, largestStretch(ctm));
        PathStyle pathStyle{style(decimals), options_.advancedPathRewriting,
                            options_.polylineThreshold / stretch, options_.smoothingTolerance / stretch};
        const QString text = writePath(*segments, pathStyle);
        if (text.size() <= a.value.size()) a.value = text;
    }

    const Options& options_;
    int context_;
    bool flat_;
};

// The drawing's size from the root's viewBox, else its width and height.
double drawingSize(const Node& root) {
    // The first two numbers are only the origin, so the larger of the last two counts. Without
    // four readable numbers the code falls through to width and height.
    if (const auto box = parseNumberList(root.attr(u"viewBox")); box && box->size() == 4)
        return std::max(std::fabs((*box)[2]), std::fabs((*box)[3]));
    auto length = [&](QStringView name) {
        QStringView v = QStringView(root.attr(name)).trimmed();
        if (v.endsWith(u"px")) v.chop(2);
        const auto n = parseNumberList(v);
        return n && n->size() == 1 ? std::fabs(n->front()) : 0.0;
    };
    return std::max(length(u"width"), length(u"height"));
}

}  // namespace

void roundNumbers(Node& document, const Options& options) {
    Node* root = rootElement(document);
    if (!root) return;
    int contextDecimals = 0;
    if (options.contextAwarePrecision) {
        const double size = drawingSize(*root);
        // Adds one decimal per power of ten below the reference: size 24 gives 3 - 1 = 2, size 0.5
        // gives 3 + 1 = 4, and 1000 or more gives 0. A size of 0 must be skipped because its
        // logarithm is not finite.
        if (size > 0.0 && std::isfinite(size))
            contextDecimals = std::clamp(static_cast<int>(std::floor(std::log10(kReferenceSize))) -
                                             static_cast<int>(std::floor(std::log10(size))),
                                         0, kMaxDecimals);
    }
    // A single transform, nested svg, pattern, marker or symbol clears the flag for the whole
    // drawing, since nothing here works out which element uses which clip path or gradient.
    bool flat = true;
    forEachDescendant(*root, [&](Node& n) {
        const QStringView local = n.localName();
        flat = flat && !n.hasAttr(u"transform") && local != u"svg" && local != u"pattern" &&
               local != u"marker" && local != u"symbol";
    });
    Rounder rounder(options, contextDecimals, flat);
    // The root's own attributes (viewBox, width, height) are never touched.
    for (auto& child : root->children) {
        // Every child starts from a fresh context, so scales are measured against the root's user
        // space.
        if (child->isElement()) rounder.visit(*child, Context{});
    }
}

}  // namespace optimize
