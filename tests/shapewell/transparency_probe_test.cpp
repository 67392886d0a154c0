/*
 * Checks when an image counts as transparent. The cases pin down that the probe looks at sampled
 * rows only, takes alpha below 128 as clear, and says yes once the clear pixels reach a bound that
 * grows with the width. Empty images give no, although their bound could be 0.
 */
#include <gtest/gtest.h>

#include "frontend/watershed/probe.h"
#include "frontend_test_images.h"

using namespace shapewell;
using frontend_test::filled;
using frontend_test::put;

namespace {

struct ProbeCase {
    const char* name;
    ImageRecord image;
    bool expected;
};

// Clear pixels keep the colour of the opaque ones, so alpha alone can change the answer.
ImageRecord with_clear(uint64_t w, uint64_t h, std::vector<std::pair<uint64_t, uint64_t>> clear) {
    ImageRecord img = filled(w, h, {10, 20, 30, 255});
    for (auto [x, y] : clear) put(img, x, y, {10, 20, 30, 0});
    return img;
}

}  // namespace

TEST(TransparencyProbe, Cases) {
    // The bound is trunc(2 * width * 0.2): 0 for widths 1 and 2, 1 for width 3, 4 for width 10.
    // Reaching it is enough.
    const ProbeCase cases[] = {
        {"zero width", filled(0, 5, {0, 0, 0, 0}), false},
        {"zero height", filled(5, 0, {0, 0, 0, 0}), false},
        {"opaque", filled(10, 10, {0, 0, 0, 255}), false},
        // Bound 0: yes at the first pixel, whatever its alpha.
        {"one wide opaque", filled(1, 7, {0, 0, 0, 255}), true},
        {"two wide opaque", filled(2, 7, {0, 0, 0, 255}), true},
        // 3 x 1: bound trunc(6 * 0.2f) = 1.
        {"3x1 one clear", with_clear(3, 1, {{2, 0}}), true},
        // 10 wide: bound 4; rows 0, 2, 5, 7, 9 are sampled.
        {"three clear in sampled row", with_clear(10, 10, {{0, 0}, {1, 0}, {2, 0}}), false},
        {"four clear across sampled rows", with_clear(10, 10, {{0, 0}, {1, 2}, {2, 5}, {9, 9}}), true},
        {"alpha 128 is opaque",
         [] {
             ImageRecord img = filled(10, 10, {0, 0, 0, 128});
             return img;
         }(),
         false},
        // Transparent only between the sampled rows: not seen.
        {"clear rows between samples",
         [] {
             ImageRecord img = filled(10, 10, {0, 0, 0, 255});
             // Rows 1 and 3 hold 20 clear pixels, five times the bound of 4, yet none is counted.
             for (uint64_t x = 0; x < 10; ++x) {
                 put(img, x, 1, {0, 0, 0, 0});
                 put(img, x, 3, {0, 0, 0, 0});
             }
             return img;
         }(),
         false},
        // One row scanned five times counts its pixel five times.
        {"single row repeats", with_clear(10, 1, {{4, 0}}), true},
    };
    for (const ProbeCase& c : cases)
        EXPECT_EQ(frontend::watershed::probe_transparency(c.image), c.expected) << c.name;
}
