/*
 * Checks how pixels are read from RGBA bytes, how they turn grey, and how a summed-area table adds
 * grey values over rectangles with inclusive corners. Expected sums come from direct loops or
 * arithmetic, and bad coordinates must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "chromafold/image/format.h"
#include "chromafold/image/sat.h"

namespace chromafold::image {
namespace {

TEST(Format, GetPixelPacksRedLowAlphaHigh) {
    const std::vector<uint8_t> px{1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8, 50, 60, 70, 80};  // 2x2
    EXPECT_EQ(format::get_pixel(px, 2, 1, 0), 0x281E140Au);
    EXPECT_EQ(format::get_pixel(px, 2, 0, 1), 0x08070605u);
    EXPECT_THROW(format::get_pixel(px, 2, 0, 2), std::out_of_range);
    // Column 2 of row 0 would be byte 8, still inside the buffer and really pixel (0, 1), so x
    // must be checked against the width and not only the offset against the size.
    EXPECT_THROW(format::get_pixel(px, 2, 2, 0), std::out_of_range);
}

TEST(Format, GreyIsTheFlooredMeanForEverySum) {
    for (uint32_t r = 0; r < 256; r += 5)
        for (uint32_t g = 0; g < 256; g += 3)
            for (uint32_t b : {0u, 1u, 2u, 127u, 254u, 255u}) {
                // Alpha is full here, so letting it into the mean would break the comparison.
                const uint32_t c = r | g << 8 | b << 16 | 0xFF000000u;
                ASSERT_EQ(format::grey(c), (r + g + b) / 3) << r << " " << g << " " << b;
            }
}

TEST(SummedAreaTable, RectangleSumsMatchBruteForce) {
    const uint64_t w = 7, h = 5;
    std::vector<uint8_t> grey(w * h);
    for (uint64_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 37 % 256);
    // The loops below try every rectangle, including single pixels and those starting in row 0 or
    // column 0, which have no row or column before them.
    const auto t = sat::SummedAreaTable::from_grey(grey, w, h);
    for (uint64_t y0 = 0; y0 < h; ++y0)
        for (uint64_t x0 = 0; x0 < w; ++x0)
            for (uint64_t y1 = y0; y1 < h; ++y1)
                for (uint64_t x1 = x0; x1 < w; ++x1) {
                    uint64_t want = 0;
                    for (uint64_t y = y0; y <= y1; ++y)
                        for (uint64_t x = x0; x <= x1; ++x) want += grey[y * w + x];
                    ASSERT_EQ(t.sum(x0, y0, x1, y1), want);
                }
}

TEST(SummedAreaTable, FromRgbaUsesGreyAndInvalidRectIsAFault) {
    const std::vector<uint8_t> px{255, 255, 255, 0, 3, 0, 0, 255, 0, 0, 9, 255, 1, 1, 1, 255};
    const auto t = sat::SummedAreaTable::from_rgba(px, 2, 2);
    // Each pixel is floored before adding: 3/3 is 1, 9/3 is 3. The first pixel counts 255 despite
    // its zero alpha.
    EXPECT_EQ(t.sum(0, 0, 1, 1), 255u + 1 + 3 + 1);
    try {
        t.sum(1, 0, 0, 1);
        FAIL();
    } catch (const std::logic_error& e) {
        // std::out_of_range is also a std::logic_error, so the message is what tells a reversed
        // rectangle from one outside the image.
        EXPECT_STREQ(e.what(), sat::kInvalidRectMessage);
    }
    EXPECT_THROW(t.sum(0, 0, 2, 0), std::out_of_range);
}

TEST(SummedAreaTable, SumsBeyondThirtyTwoBitsStayExact) {
    // 4200 x 4200 white pixels sum to 4.5e9, past 2^32.
    const uint64_t w = 4200, h = 4200;
    const std::vector<uint8_t> grey(w * h, 255);
    const auto t = sat::SummedAreaTable::from_grey(grey, w, h);
    EXPECT_EQ(t.sum(0, 0, w - 1, h - 1), 255ull * w * h);
    // This sum is also past 2^32, about 4.496e9, and starts off the top and left edges.
    EXPECT_EQ(t.sum(1, 1, w - 1, h - 1), 255ull * (w - 1) * (h - 1));
}

}  // namespace
}  // namespace chromafold::image
