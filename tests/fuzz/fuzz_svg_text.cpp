// The SVG text the trace pipeline rewrites and measures: the root's viewBox
// and size, the finished document of every engine, the quick size profile.
#include <QRegularExpression>

#include "FuzzChecks.h"
#include "trace/records/TraceQuality.h"
#include "trace/svg/FinishSVG.h"
#include "trace/svg/SVGMetrics.h"
#include "trace/svg/SVGViewBox.h"

namespace {

bool hasViewBox(const fuzz::Root& root) {
    return root.attributes.hasAttribute(QLatin1String("viewBox"));
}

// A rewrite keeps a well-formed document well-formed and never loses a viewBox.
void checkRewrite(const fuzz::Root& before, const QByteArray& after, const char* what) {
    if (!before.wellFormed) return;
    const fuzz::Root root = fuzz::rootOf(after);
    if (!root.wellFormed) {
        std::fprintf(stderr, "%s\n", what);
        fuzz::fail("a well-formed document came back malformed");
    }
    if (hasViewBox(before) && !hasViewBox(root)) {
        std::fprintf(stderr, "%s\n", what);
        fuzz::fail("the viewBox was lost");
    }
}

// A plain positive number, as an engine writes width and height.
bool plainSize(const fuzz::Root& root, const char* name) {
    const QString value = root.attributes.value(QLatin1String(name)).toString();
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6})?$"));
    return number.match(value).hasMatch() && value.toDouble() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t flags = in.byte();
    const int width = 1 + in.value<uint16_t>() % 5000;
    const int height = 1 + in.value<uint16_t>() % 5000;
    const QByteArray svg = in.rest();
    const bool responsive = flags & 1;
    const fuzz::Root before = fuzz::rootOf(svg);

    const QByteArray normalized = SVGViewBox::normalize(svg, responsive);
    checkRewrite(before, normalized, "normalize");
    // A well-formed document is settled by one pass: a second changes nothing.
    if (before.wellFormed)
        fuzz::require(SVGViewBox::normalize(normalized, responsive) == normalized,
                      "normalize is not idempotent");

    const TraceQuality quality =
        (flags & 2) ? TraceQuality::proxy(1 + (flags >> 2) * 16) : TraceQuality::full();
    const QByteArray finished = finishSVG(svg, quality, width, height, responsive);
    checkRewrite(before, finished, "finishSVG");
    // An svg root with a plain size always comes out with a viewBox.
    if (before.wellFormed && before.name == QLatin1String("svg") && plainSize(before, "width") &&
        plainSize(before, "height"))
        fuzz::require(hasViewBox(fuzz::rootOf(finished)), "the finished SVG has no viewBox");

    const SVGMetrics::Measurement m = SVGMetrics::measure(svg);
    fuzz::require(m.pathCount >= 0 && m.colorCount >= 0 && m.nodeCount >= 0 && m.gradientCount >= 0,
                  "a negative count");
    fuzz::require(m.pathCount <= svg.size() && m.nodeCount <= svg.size() && m.gradientCount <= svg.size(),
                  "more items than bytes");
    return 0;
}
