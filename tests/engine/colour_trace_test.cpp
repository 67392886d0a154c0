// Colour tracing from end to end through the C interface: per-cluster
// pipeline, colour-cluster front end and the three fitters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/plx_test_support.h"

namespace {

using plx_test::Session;
using plx_test::trace;
using plx_test::Traced;

using plx_test::default_config;

// `rgba` holds the bytes of a single pixel and is repeated w * h times, so it has to contain
// exactly four values for the buffer to reach w * h * 4 bytes.
Session filled_session(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t{w} * h * 4);
    for (size_t i = 0; i < size_t{w} * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return Session(plx_session_new(pixels.data(), w, h, 0));
}

// The three header lines: everything before the first element the body adds.
std::string header_of(const std::string& svg) {
    // `pos` moves to just after each line break found. If a break is missing, `npos + 1` wraps to
    // 0 and the search starts over, giving a header with fewer than three breaks; SolidSquare
    // counts them for that reason.
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) pos = svg.find('\n', pos) + 1;
    return svg.substr(0, pos);
}

// Uses EXPECT rather than ASSERT, so one wrong count does not hide the others.
void expect_counts(const PLXStats& s, uint32_t paths, uint32_t subpaths, uint32_t fills, uint32_t gradients,
                   uint32_t nodes, uint32_t width, uint32_t height) {
    EXPECT_EQ(s.paths, paths);
    EXPECT_EQ(s.subpaths, subpaths);
    EXPECT_EQ(s.fills, fills);
    EXPECT_EQ(s.gradients, gradients);
    EXPECT_EQ(s.nodes, nodes);
    EXPECT_EQ(s.width, width);
    EXPECT_EQ(s.height, height);
}

// The parameter is the fit mode written to `PLXConfig::mode`.
class SolidSquare : public ::testing::TestWithParam<uint8_t> {};

TEST_P(SolidSquare, TracesToOneRedSquare) {
    Session s = filled_session(10, 10, {255, 0, 0, 255});
    PLXConfig c = default_config();
    c.mode = GetParam();
    c.fit_gradients = 0;
    const Traced t = trace(s.get(), c);
    ASSERT_TRUE(t.ok) << t.text;
    const std::string header = header_of(t.text);
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 3);
    // The outline mixes absolute and relative commands: from 10,0 the lowercase `l0,10` leads to
    // 10,10, and `L0,10` then goes to the left edge. Those four corners are the 4 nodes counted
    // below.
    EXPECT_EQ(t.text.substr(header.size()),
              "<g fill=\"#FF0000\">\n<path d=\"M0,0L10,0l0,10L0,10Z\"/>\n</g>\n</svg>\n");
    expect_counts(t.stats, 1, 1, 1, 0, 4, 10, 10);
}

INSTANTIATE_TEST_SUITE_P(PixelAndSimplify, SolidSquare, ::testing::Values(uint8_t{0}, uint8_t{1}));

TEST(ColourTrace, FullyTransparentImageHasNoShape) {
    // Run with gradients off and with the default setting, since neither may add a definition or a
    // shape for pixels of zero alpha.
    for (uint8_t gradients : {uint8_t{0}, default_config().fit_gradients}) {
        Session s = filled_session(10, 10, {0, 0, 0, 0});
        PLXConfig c = default_config();
        c.fit_gradients = gradients;
        const Traced t = trace(s.get(), c);
        ASSERT_TRUE(t.ok) << t.text;
        EXPECT_EQ(t.text, header_of(t.text) + "</svg>\n");
        expect_counts(t.stats, 0, 0, 0, 0, 0, 10, 10);
    }
}

// The pixel is opaque, so it is the size of the image and not transparency that leaves the body
// empty.
TEST(ColourTrace, OnePixelImageHasNoShapeWithDefaults) {
    Session s = filled_session(1, 1, {40, 90, 200, 255});
    const Traced t = trace(s.get(), default_config());
    ASSERT_TRUE(t.ok) << t.text;
    EXPECT_EQ(t.text, header_of(t.text) + "</svg>\n");
    EXPECT_EQ(t.stats.paths, 0u);
}

// A failed engine assertion has to come back as an ordinary error text with `ok` false, leaving
// the process running.
TEST(ColourTrace, SplineModeWithoutIterationsPanics) {
    Session s = filled_session(10, 10, {255, 0, 0, 255});
    PLXConfig c = default_config();
    c.mode = 2;
    c.fit_gradients = 0;
    c.max_iterations = 0;
    const Traced t = trace(s.get(), c);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.text, "engine panicked: assertion failed: max_iterations > 0");
}

}  // namespace
