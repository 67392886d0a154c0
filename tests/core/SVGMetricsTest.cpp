/*
 * Tests measure(), which counts paths, colours, nodes and gradients by scanning the bytes of an
 * SVG for patterns, not by parsing the XML. Each row of the table pairs a short input with its
 * four counts, and one test runs them all. Many rows fix what the scan does with odd or broken
 * markup, so a change in the scanning rules shows up here.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "trace/svg/SVGMetrics.h"

namespace {

using SVGMetrics::measure;
using SVGMetrics::Measurement;

struct MetricsCase {
    const char* name;
    QByteArray svg;
    Measurement expected;  // paths, colours, nodes, gradients
};

std::vector<MetricsCase> metricsCases() {
    // The two texts sit on either side of the length limit: 33 bytes are ignored, 32 still count
    // as a colour.
    const QByteArray longFill = "<path fill=\"" + QByteArray(33, 'a') + "\"/>";
    const QByteArray fill32 = "<path fill=\"" + QByteArray(32, 'a') + "\"/>";
    // In "M1e2 0L1E-1 5l2 2Z" the letters M, L, l and Z give four nodes, while e and E belong to
    // numbers. Each gradient also adds a colour: two gradients and one #000 make three. Spellings
    // that differ only in case are one colour, but #fff, #ffffff and white stay three.
    return {
        {"empty document", "", {0, 0, 0, 0}},
        {"same hex in two cases is one colour",
         "<svg><path fill=\"#ABCDEF\" d=\"M0 0\"/><path fill=\"#abcdef\" d=\"M1 1\"/></svg>",
         {2, 1, 2, 0}},
        {"none and url() are not colours; the gradient is",
         "<svg><defs><linearGradient id=\"a\"/></defs><path fill=\"none\"/><path fill=\"url(#a)\"/></svg>",
         {2, 1, 0, 1}},
        {"move, two lines and a close are four nodes; exponents add nothing",
         "<path d=\"M1e2 0L1E-1 5l2 2Z\"/>",
         {1, 0, 4, 0}},
        {"d right after a closing quote is not counted", "<path fill=\"red\"d=\"M0 0L1 1\"/>", {1, 1, 0, 0}},
        {"d after a tab, line feed or carriage return counts",
         "<path\td=\"M0 0\"\nd=\"L1 1\"\rd=\"Z\"/>",
         {1, 0, 3, 0}},
        {"fill longer than 32 bytes is ignored", longFill, {1, 0, 0, 0}},
        {"fill of exactly 32 bytes counts", fill32, {1, 1, 0, 0}},
        {"empty fill is ignored", "<path fill=\"\"/>", {1, 0, 0, 0}},
        {"invalid UTF-8 fill is ignored", "<path fill=\"\xff\xfe\"/>", {1, 0, 0, 0}},
        {"gradients count as colours even when unused",
         "<linearGradient id=\"a\"/><radialGradient id=\"b\"/><path fill=\"#000\"/>",
         {1, 3, 0, 2}},
        {"hex short form, long form and keyword are three colours",
         "<path fill=\"#fff\"/><path fill=\"#ffffff\"/><path fill=\"white\"/>",
         {3, 3, 0, 0}},
        {"names beginning with path count; case matters", "<pathology/><Path/><PATH/>", {1, 0, 0, 0}},
        {"any attribute ending in fill counts", "<rect stroke-fill=\"blue\" stroke=\"red\"/>", {0, 1, 0, 0}},
        {"single-quoted and style fills are not seen",
         "<path fill='red' style=\"fill:blue\"/>",
         {1, 0, 0, 0}},
        {"unterminated d counts to the end", "<path d=\"M0 0L5 5", {1, 0, 2, 0}},
        {"unterminated fill runs to the end", "<path fill=\"red", {1, 1, 0, 0}},
        {"patterns cut off at the end do not match", "<pat", {0, 0, 0, 0}},
        {"gradient name cut off at the end", "<linearGradien", {0, 0, 0, 0}},
        {"d at the very start has no space before it", "d=\"M0 0\"", {0, 0, 0, 0}},
        {"commands of all kinds, both cases", " d=\"MmLlHhVvCcSsQqTtAaZz\"", {0, 0, 20, 0}},
    };
}

TEST(SVGMetricsTest, MeasuresByTheScanningRules) {
    for (const MetricsCase& c : metricsCases()) {
        // Adds the case name to any failure inside this round of the loop, since all cases share
        // one test.
        SCOPED_TRACE(c.name);
        const Measurement m = measure(c.svg);
        EXPECT_EQ(m.pathCount, c.expected.pathCount);
        EXPECT_EQ(m.colorCount, c.expected.colorCount);
        EXPECT_EQ(m.nodeCount, c.expected.nodeCount);
        EXPECT_EQ(m.gradientCount, c.expected.gradientCount);
    }
}

TEST(SVGMetricsTest, EqualityComparesAllFields) {
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((Measurement{1, 2, 3, 4}), (Measurement{1, 2, 3, 4}));
    EXPECT_NE((Measurement{1, 2, 3, 4}), (Measurement{1, 2, 3, 5}));
}

}  // namespace
