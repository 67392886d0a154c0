/*
 * Checks the SVG statistics at three levels: whole SVG texts against expected counts, the
 * attribute and number parsers on short strings, and the block-wise path counter against its plain
 * counterpart. The tests share no state. The random path data comes from a fixed seed, so a
 * failing round comes back on the next run.
 */
#include "../../engine/src/stats/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using plx::stats::SvgCounts;

namespace {

// The arguments are positional, with gradients before nodes and the size last: counts(1, 1, 1, 0,
// 4, 640, 480) is one path, one subpath, one fill, no gradient, four nodes and 640 x 480.
SvgCounts counts(uint32_t paths, uint32_t subpaths, uint32_t fills, uint32_t gradients, uint32_t nodes,
                 uint32_t width, uint32_t height) {
    return {paths, subpaths, fills, gradients, nodes, width, height};
}

}  // namespace

// Nodes follow from how many numbers a command takes. M0,0H10V10H0Z has four: one each for M, H, V
// and H, none for Z. A cubic takes six numbers, so twelve after one C give two nodes, three with
// the move. An incomplete group adds nothing: in M1e-5-2E+3L1e the move has its two numbers, but
// the line has only one, which leaves one node. A second move opens a second subpath, and a basic
// shape such as a circle counts as one subpath with one node.
TEST(TraceStatistics, ScansSvgText) {
    struct Case {
        const char* name;
        std::string svg;
        SvgCounts expected;
    };
    // For the size, the third and fourth viewBox numbers win over width and height, and fewer than
    // four numbers fall back to the attributes. Lengths are rounded and clamped: 12.5px gives 13,
    // -5 gives 0 and 1e300 the largest 32-bit value. Fills are counted by distinct value, so two
    // times #FF0000, one url(#g0) and one none make two.
    const std::vector<Case> cases{
        {"engine output without viewBox",
         "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\">"
         "<path d=\"M0,0H10V10H0Z\" fill=\"#FF0000\"/></svg>",
         counts(1, 1, 1, 0, 4, 640, 480)},
        {"px and unparsable lengths", "<svg width=\"12.5px\" height=\"abc\"></svg>",
         counts(0, 0, 0, 0, 0, 13, 0)},
        {"repeated px", "<svg width=\"7pxpx\" height=\"-2px\"></svg>", counts(0, 0, 0, 0, 0, 7, 0)},
        {"viewBox wins", "<svg width=\"1\" height=\"1\" viewBox=\"0 0 100.4 -5\"></svg>",
         counts(0, 0, 0, 0, 0, 100, 0)},
        {"three numbers fall back", "<svg viewBox=\"0,0,50\" width=\"9\" height=\"8\"></svg>",
         counts(0, 0, 0, 0, 0, 9, 8)},
        {"viewBox skips junk pieces", "<svg viewBox=\" 0, x 0  2.5e1,, 7.5 \"></svg>",
         counts(0, 0, 0, 0, 0, 25, 8)},
        {"viewBox saturates", "<svg viewBox=\"0 0 1e300 NaN\"></svg>", counts(0, 0, 0, 0, 0, 4294967295u, 0)},
        {"later svg overwrites", "<svg width=\"3\" height=\"4\"><svg width=\"5\"></svg></svg>",
         counts(0, 0, 0, 0, 0, 5, 0)},
        {"fills counted once, none ignored",
         "<path fill=\"#FF0000\"/><rect fill=\"#FF0000\"/><path fill=\"url(#g0)\"/><path fill=\"none\"/>",
         counts(4, 1, 2, 0, 1, 0, 0)},
        {"group fill",
         "<g fill=\"#00FF00\"><path d=\"M0 0L1 1\"/><path d=\"M0 0L1 1\"/><path d=\"M0 0L1 1\"/></g>",
         counts(3, 3, 1, 0, 6, 0, 0)},
        {"stroke-width is not width", "<svg stroke-width=\"9\" width=\"2\" height=\"3\"></svg>",
         counts(0, 0, 0, 0, 0, 2, 3)},
        {"name needs whitespace before it", "<svg data-width=\"9\"></svg>", counts(0, 0, 0, 0, 0, 0, 0)},
        {"shape elements", "<line/><circle/><ellipse/><polygon/><polyline/><rect/>",
         counts(6, 6, 0, 0, 6, 0, 0)},
        {"gradients",
         "<defs><linearGradient id=\"a\"><stop/></linearGradient><radialGradient id=\"b\"/></defs>",
         counts(0, 0, 0, 2, 0, 0, 0)},
        {"implicit line after move", "<path d=\"M1,2 3,4\"/>", counts(1, 1, 0, 0, 2, 0, 0)},
        {"cubic with twelve numbers", "<path d=\"M0 0C1 1 2 2 3 3 4 4 5 5 6 6\"/>",
         counts(1, 1, 0, 0, 3, 0, 0)},
        {"relative commands and arcs", "<path d=\"m0 0a1 1 0 0 1 2 2q1 1 2 2s1 1 2 2t1 1z m5 5\"/>",
         counts(1, 2, 0, 0, 6, 0, 0)},
        {"numbers split at signs and second points", "<path d=\"M1.5.5L-1-2\"/>",
         counts(1, 1, 0, 0, 2, 0, 0)},
        {"exponents", "<path d=\"M1e-5-2E+3L1e\"/>", counts(1, 1, 0, 0, 1, 0, 0)},
        {"lone signs count as numbers", "<path d=\"M+-\"/>", counts(1, 1, 0, 0, 1, 0, 0)},
        {"numbers without command", "<path d=\"1 2 3 Z 4 5\"/>", counts(1, 0, 0, 0, 0, 0, 0)},
        {"unknown letters skipped", "<path d=\"M0 0 X 1 1\"/>", counts(1, 1, 0, 0, 2, 0, 0)},
        {"path without d", "<path fill=\"#000\"/>", counts(1, 0, 1, 0, 0, 0, 0)},
        {"closing tag and comments count nothing", "</path><!-- <path> --><?xml?>",
         counts(0, 0, 0, 0, 0, 0, 0)},
        {"self-closing name", "<path/>", counts(1, 0, 0, 0, 0, 0, 0)},
        {"unclosed tag ends the scan", "<path d=\"M0 0\"/><path d=\"M0 0", counts(1, 1, 0, 0, 1, 0, 0)},
        {"name ends at unicode space",
         "<path\xc2\xa0"
         "d=\"M0 0\"/>",
         counts(1, 0, 0, 0, 0, 0, 0)},
        {"single quotes not recognised", "<path d='M0 0' fill='#fff'/>", counts(1, 0, 0, 0, 0, 0, 0)},
        {"spaces around equals", "<svg width = \"4\"\theight\n=\n\"5\"/>", counts(0, 0, 0, 0, 0, 4, 5)},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(plx::stats::scan(c.svg), c.expected) << c.name;
}

TEST(TraceStatistics, AttributeValue) {
    using plx::stats::attribute_value;
    EXPECT_EQ(attribute_value("svg width=\"3\"", "width"), "3");
    EXPECT_EQ(attribute_value("width=\"3\"", "width"), "3");
    // The letters of the name also stand inside stroke-width, but a hyphen precedes them there, so
    // the search has to go on to the real attribute.
    EXPECT_EQ(attribute_value("svg stroke-width=\"1\" width=\"3\"", "width"), "3");
    EXPECT_EQ(attribute_value("svg width", "width"), std::nullopt);
    // A value without its closing quote is no value, rather than the text up to the end.
    EXPECT_EQ(attribute_value("svg width=\"3", "width"), std::nullopt);
    // After a failed match the search goes on right behind it, where a match counts as at the start.
    EXPECT_EQ(attribute_value("xwidthwidth=\"7\"", "width"), "7");
    // An unquoted value must not make the search run on to the next quotes, which would return the
    // 2 of height.
    EXPECT_EQ(attribute_value("svg width=3 height=\"2\"", "width"), std::nullopt);
}

// parse_f64 takes a text only as a whole: a blank at either end, a missing exponent or trailing
// letters give nothing. Values out of range are still numbers, so 1e400 becomes infinity and
// -1e-400 becomes zero.
TEST(TraceStatistics, NumberParsing) {
    using plx::stats::parse_f64;
    EXPECT_EQ(parse_f64("12.5"), 12.5);
    EXPECT_EQ(parse_f64("+3"), 3.0);
    EXPECT_EQ(parse_f64("5."), 5.0);
    EXPECT_EQ(parse_f64(".5"), 0.5);
    EXPECT_EQ(parse_f64("-1e3"), -1000.0);
    EXPECT_EQ(parse_f64("1e400"), std::numeric_limits<double>::infinity());
    // Negative and positive zero compare equal, so this does not pin the sign.
    EXPECT_EQ(parse_f64("-1e-400"), -0.0);
    EXPECT_EQ(parse_f64("Infinity"), std::numeric_limits<double>::infinity());
    // NaN is unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(*parse_f64("nan")));
    for (const char* bad : {"", ".", "+", "1e", "1e+", "abc", " 1", "1 ", "0x10", "1,5", "nan(1)", "--1"})
        EXPECT_EQ(parse_f64(bad), std::nullopt) << bad;
    // Each call moves the view past what it has read, so the order of the three calls matters: the
    // first gives 1, the second skips the empty piece and the x and gives 20, the third finds only
    // a blank.
    std::string_view list = " 1,,x\t2e1 ";
    EXPECT_EQ(plx::stats::parse_number(list), 1.0);
    EXPECT_EQ(plx::stats::parse_number(list), 20.0);
    EXPECT_EQ(plx::stats::parse_number(list), std::nullopt);
    // This is one more than 32 bits can hold, so the result stays at the maximum instead of
    // wrapping to 0.
    EXPECT_EQ(plx::stats::length_attribute("svg width=\"4294967296\"", "width"), 4294967295u);
    // A half is rounded up here; rounding to the even neighbour would give 2.
    EXPECT_EQ(plx::stats::length_attribute("svg width=\"2.5\"", "width"), 3u);
    EXPECT_EQ(plx::stats::length_attribute("svg", "width"), 0u);
}

// The block-wise count against the plain byte-by-byte rule: random path
// data from the bytes that matter, long enough for several blocks and a
// tail, with numbers, signs, points and exponents crossing block edges.
TEST(TraceStatistics, PathCountsFollowThePlainRule) {
    using plx::stats::path_counts;
    using plx::stats::path_counts_plain;
    const std::string alphabet = "0123456789..--+eE,  MmCcLlHhVvQqSsTtAaZzXxB\t\xc2\xa0\x80\xff";
    const std::string writer_like = "0123456789.....,,,,----cccC Z";
    uint64_t seed = 12345;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used.
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33);
    };
    for (int round = 0; round < 4000; ++round) {
        // Even rounds draw from the wide alphabet, with unknown letters and bytes beyond ASCII,
        // odd rounds from bytes that form numbers more often. Every third round adds a run, which
        // thus falls on both kinds.
        const std::string& bytes = round % 2 == 0 ? alphabet : writer_like;
        // Lengths go from 0 to 399, so empty data and data shorter than one 64-byte block are
        // covered too.
        std::string d(next() % 400, ' ');
        for (char& c : d) c = bytes[next() % bytes.size()];
        // Sometimes a run of one kind of byte, so that the state at a block
        // edge is deep inside a number, a point or an exponent.
        if (!d.empty() && round % 3 == 0) {
            const size_t at = next() % d.size();
            const char fill = bytes[next() % bytes.size()];
            for (size_t i = at; i < d.size() && i < at + next() % 80; ++i) d[i] = fill;
        }
        ASSERT_EQ(path_counts(d), path_counts_plain(d)) << d;
    }
    // Numbers, exponents and a point split right at the 64-byte edge.
    for (size_t pad = 50; pad < 70; ++pad) {
        // The tail starts at offset pad, as M and pad - 1 digits stand before it. With pad 62, the
        // 1e of the first tail ends one block and its -5 opens the next.
        for (const char* tail :
             {"1e-5-2E+3", "1.5.5.5", "-.5e.5", "e-1", "1e", "1.", "-+-", "5", "M1 2C3 4 5 6 7 8Z"}) {
            // The digits after the tail carry the text on into a further block, while the second
            // form below stops right after the tail, so an unfinished number also meets the end of
            // the data.
            std::string d = "M" + std::string(pad - 1, '1') + tail + std::string(70, '2') + "L1 2";
            EXPECT_EQ(path_counts(d), path_counts_plain(d)) << d;
            d = "m" + std::string(pad - 1, '.') + tail;
            EXPECT_EQ(path_counts(d), path_counts_plain(d)) << d;
        }
    }
}
