// Front ends, region passes and simplifier seen from the C interface: what a
// caller gets for small fixtures whose right answer is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/plx_test_support.h"
#include "frontend/watershed/basins.h"

namespace {

using plx_test::config_with;
using plx_test::Session;
using plx_test::trace;
using plx_test::Traced;

using PixelFn = std::function<std::vector<uint8_t>(uint32_t x, uint32_t y)>;

// Asks `pixel` for each position row by row, left to right, which is the order the bytes are laid
// out in. The function must return four bytes, or later pixels shift and the buffer no longer
// matches w * h * 4.
Session make_session(uint32_t w, uint32_t h, const PixelFn& pixel) {
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const std::vector<uint8_t> p = pixel(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    return Session(plx_session_new(rgba.data(), w, h, 0));
}

using plx_test::count;

// Clamping comes before rounding, so the cast to a byte cannot wrap. For example 22.105 gives 22,
// and 255.4 gives 255.
uint8_t u8(double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

}  // namespace

// The black half covers 2 x 4 = 8 pixels. It survives a speckle setting of 2 and vanishes at 3, so
// the setting is not a plain pixel count; 8 does lie between the squares 4 and 9.
TEST(ThresholdTrace, BlackHalfOfAFourByFourIsOneSquare) {
    Session s = make_session(4, 4, [](uint32_t x, uint32_t) {
        return x < 2 ? std::vector<uint8_t>{0, 0, 0, 255} : std::vector<uint8_t>{255, 255, 255, 255};
    });
    const auto bw = [](uint32_t speckle) {
        return config_with([speckle](PLXConfig& c) {
            c.clustering = 1;
            c.filter_speckle = speckle;
            c.mode = 0;
            c.fit_gradients = 0;
        });
    };
    const Traced kept = trace(s.get(), bw(2));
    ASSERT_TRUE(kept.ok) << kept.text;
    // Only the black side is drawn: the white half gets no group of its own.
    EXPECT_EQ(count(kept.text, "<g "), 1u);
    EXPECT_NE(kept.text.find("<g fill=\"#000000\">\n<path d=\"M0,0L2,0L2,4L0,4Z\"/>\n</g>\n"),
              std::string::npos)
        << kept.text;

    const Traced dropped = trace(s.get(), bw(3));
    ASSERT_TRUE(dropped.ok) << dropped.text;
    EXPECT_EQ(dropped.text.find("<path"), std::string::npos) << dropped.text;
    EXPECT_EQ(dropped.stats.paths, 0u);
}

TEST(WatershedTrace, DirectPathComputesBasinsOncePerSession) {
    Session s = make_session(24, 16, [](uint32_t x, uint32_t y) {
        return (x / 8 + y / 8) % 2 ? std::vector<uint8_t>{200, 40, 40, 255}
                                   : std::vector<uint8_t>{30, 90, 200, 255};
    });
    // The counter is not tied to a session and may already have been raised by other tests, so
    // only the difference is checked.
    const uint64_t before = shapewell::frontend::watershed::basins_computed_count();
    const Traced first = trace(s.get(), config_with([](PLXConfig& c) { c.clustering = 2; }));
    ASSERT_TRUE(first.ok) << first.text;
    // A new segmentation (detail is part of its key) still reuses the basins.
    const Traced second = trace(s.get(), config_with([](PLXConfig& c) {
                                    // Both traces must use the same session `s`, because the
                                    // basins are kept with it. A difference of 2 at the end would
                                    // mean the changed detail had them computed again.
                                    c.clustering = 2;
                                    c.watershed_detail = 40;
                                }));
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(shapewell::frontend::watershed::basins_computed_count() - before, 1u);
}

// Tracing at twice the size works on 40 x 24, but the SVG header and the statistics must still
// give the source's 20 x 12.
TEST(WatershedTrace, EnlargedTraceKeepsTheSourceSize) {
    Session s = make_session(20, 12, [](uint32_t x, uint32_t) {
        return x < 10 ? std::vector<uint8_t>{250, 250, 250, 255} : std::vector<uint8_t>{10, 120, 60, 255};
    });
    const Traced t = trace(s.get(), config_with([](PLXConfig& c) {
                               c.clustering = 2;
                               c.upscale = 2.0;
                               c.prescaled = 0;
                           }));
    ASSERT_TRUE(t.ok) << t.text;
    EXPECT_NE(t.text.find("width=\"20\" height=\"12\""), std::string::npos) << t.text.substr(0, 200);
    EXPECT_EQ(t.stats.width, 20u);
    EXPECT_EQ(t.stats.height, 12u);
}

TEST(GradientTrace, LinearRampIsOneLinearGradient) {
    Session s = make_session(96, 48, [](uint32_t x, uint32_t) {
        // Dividing by 95, the last column, makes t run from exactly 0 to exactly 1, so the colour
        // goes from (20, 60, 200) to (220, 180, 50) and depends on x alone.
        const double t = x / 95.0;
        return std::vector<uint8_t>{u8(20 + 200 * t), u8(60 + 120 * t), u8(200 - 150 * t), 255};
    });
    const Traced t = trace(s.get(), config_with());
    ASSERT_TRUE(t.ok) << t.text;
    EXPECT_EQ(count(t.text, "<linearGradient"), 1u) << t.text;
    EXPECT_EQ(count(t.text, "<radialGradient"), 0u);
    EXPECT_NE(t.text.find("gradientUnits=\"userSpaceOnUse\""), std::string::npos);
    // Stop offsets ascend.
    double last = -1.0;
    // Adding 8 skips the characters of `offset="`, and `std::stod` stops by itself at the first
    // character that is not part of the number. `last` starts below zero so that a first offset of
    // 0 passes; if no offset is found it stays at -1 and the check after the loop fails.
    for (size_t pos = t.text.find("offset=\""); pos != std::string::npos;
         pos = t.text.find("offset=\"", pos + 1)) {
        const double offset = std::stod(t.text.substr(pos + 8));
        EXPECT_GE(offset, last);
        last = offset;
    }
    EXPECT_GE(last, 0.0);
}

TEST(GradientTrace, RadialRampIsARadialGradient) {
    Session s = make_session(96, 96, [](uint32_t x, uint32_t y) {
        // The centre 47.5 is the middle of columns 0 to 95. The distance is capped at 1, so the
        // corners beyond 48 pixels are one flat colour, and the test asks for at least one radial
        // gradient instead of an exact number.
        const double d = std::min(1.0, std::hypot(x - 47.5, y - 47.5) / 48.0);
        return std::vector<uint8_t>{u8(240 - 180 * d), u8(200 - 150 * d), u8(40 + 150 * d), 255};
    });
    const Traced t = trace(s.get(), config_with());
    ASSERT_TRUE(t.ok) << t.text;
    EXPECT_GE(count(t.text, "<radialGradient"), 1u) << t.text;
}

TEST(GradientTrace, IdenticalRampsShareOneDefinition) {
    // Two equal horizontal ramps, one above the other, on white.
    Session s = make_session(112, 120, [](uint32_t x, uint32_t y) {
        // Each ramp is 96 x 48 pixels, and 8 white rows (56 to 63) keep them apart. The colour
        // depends on x only, so both ramps need the same gradient although they are separate
        // shapes.
        const bool in_ramp = x >= 8 && x < 104 && ((y >= 8 && y < 56) || (y >= 64 && y < 112));
        if (!in_ramp) return std::vector<uint8_t>{255, 255, 255, 255};
        const double t = (x - 8) / 95.0;
        return std::vector<uint8_t>{u8(20 + 200 * t), u8(60 + 120 * t), u8(200 - 150 * t), 255};
    });
    const Traced t = trace(s.get(), config_with());
    ASSERT_TRUE(t.ok) << t.text;
    EXPECT_EQ(count(t.text, "<linearGradient"), 1u) << t.text;
    EXPECT_NE(t.text.find("id=\"g0\""), std::string::npos);
    // A second definition would be referenced as g1, so finding no such reference confirms that
    // both shapes use g0.
    EXPECT_EQ(count(t.text, "url(#g1)"), 0u);
}

// With gradients on, regions that received a gradient keep it; the solid
// colours are still capped.
std::set<std::string> solid_fills(const std::string& svg) {
    // The `#` in the search text leaves out fills that refer to a gradient through `url(`. Adding
    // 6 skips `fill="`, and the next 7 characters are the colour, such as `#FF0000`. The set
    // counts a repeated colour once.
    std::set<std::string> fills;
    for (size_t pos = svg.find("fill=\"#"); pos != std::string::npos; pos = svg.find("fill=\"#", pos + 1))
        fills.insert(svg.substr(pos + 6, 7));
    return fills;
}

TEST(QuantizeTrace, TwoColoursOfFive) {
    const std::vector<std::vector<uint8_t>> palette = {
        {230, 30, 30, 255}, {30, 200, 40, 255}, {30, 40, 220, 255}, {240, 220, 30, 255}, {20, 20, 20, 255}};
    // Five bands of 10 columns each: x / 10 runs from 0 to 4 and picks the palette entry.
    Session s = make_session(50, 20, [&](uint32_t x, uint32_t) { return palette[x / 10]; });
    for (const uint8_t gradients : {uint8_t{0}, uint8_t{1}}) {
        const Traced t = trace(s.get(), config_with([gradients](PLXConfig& c) {
                                   c.max_colors = 2;
                                   c.fit_gradients = gradients;
                               }));
        ASSERT_TRUE(t.ok) << t.text;
        EXPECT_LE(solid_fills(t.text).size(), 2u) << "fit_gradients " << int(gradients) << "\n" << t.text;
        EXPECT_GE(t.stats.fills, 1u);
        // The cap is applied to the fill count only with gradients off; with them on, just the
        // solid colours written in the SVG are held to it.
        if (!gradients) {
            EXPECT_LE(t.stats.fills, 2u) << t.text;
        }
    }
}

// Gradients are off in both traces, so `simplify` is the only setting that differs. The disc must
// lose nodes strictly, while equal path and subpath counts show that no shape or hole was lost or
// split along the way.
TEST(SimplifyTrace, FewerNodesSameShapes) {
    Session s = make_session(96, 96, [](uint32_t x, uint32_t y) {
        return std::hypot(x - 47.5, y - 47.5) < 36 ? std::vector<uint8_t>{30, 60, 200, 255}
                                                   : std::vector<uint8_t>{255, 255, 255, 255};
    });
    const Traced plain = trace(s.get(), config_with([](PLXConfig& c) { c.fit_gradients = 0; }));
    const Traced simpler = trace(s.get(), config_with([](PLXConfig& c) {
                                     c.fit_gradients = 0;
                                     c.simplify = 2.0;
                                 }));
    ASSERT_TRUE(plain.ok) << plain.text;
    ASSERT_TRUE(simpler.ok) << simpler.text;
    EXPECT_LT(simpler.stats.nodes, plain.stats.nodes);
    EXPECT_EQ(simpler.stats.paths, plain.stats.paths);
    EXPECT_EQ(simpler.stats.subpaths, plain.stats.subpaths);
}
