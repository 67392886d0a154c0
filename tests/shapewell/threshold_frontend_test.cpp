/*
 * Runs the threshold frontend over character pictures, painted images and seeded random ones, and
 * compares its bits or regions with expected ones. Picture rows become pixels through legend(),
 * and the region lists are compared in full, so the order of regions counts as well as their
 * shape. The random tests work out the answer a second way: one applies the grey rule pixel by
 * pixel, the other flattens the image and groups its bits with chromafold. Both ask the
 * transparency probe first, because segment() whitens see-through pixels only when the probe says
 * yes, while binarize() goes by colour alone.
 */
#include "frontend/threshold_frontend.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "chromafold/clusters.h"
#include "frontend/image_limits.h"
#include "frontend/watershed/probe.h"
#include "frontend_test_images.h"

using namespace shapewell;
using frontend::ThresholdFrontend;
using frontend::ThresholdMode;
using frontend_test::filled;
using frontend_test::from_rows;
using frontend_test::put;
using frontend_test::region_pixels;

namespace {

using Pixels = std::vector<std::pair<int64_t, int64_t>>;

// Characters without a case of their own, such as '?', become the brightest colour that is not
// pure white: (254 + 255 + 255) / 3 = 254, just below a threshold of 255.
Rgba legend(char c) {
    switch (c) {
        case '#':
            return {0, 0, 0, 255};
        case '.':
            return {255, 255, 255, 255};
        case 'g':
            return {100, 100, 100, 255};
        case 'd':
            return {80, 80, 80, 255};
        case 'x':
            return {0, 0, 0, 0};  // transparent black
        default:
            return {254, 255, 255, 255};
    }
}

// Keeps the order of seg.regions, so a comparison with an expected list fails when regions come
// out in another order, even if they cover the same pixels.
std::vector<Pixels> regions_of(const Segmentation& seg) {
    std::vector<Pixels> out;
    for (const Region& r : seg.regions) out.push_back(region_pixels(r));
    return out;
}

// Lists pixels row by row, left to right. The order matters because the lists are compared element
// by element with what region_pixels gives.
Pixels rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // inclusive
    Pixels p;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) p.emplace_back(x, y);
    return p;
}

// Progress sink for a plain function pointer: fn is static and gets its Recorder back through ctx,
// so the Recorder has to outlive the StageProgress that points at it.
struct Recorder {
    std::vector<std::pair<uint8_t, float>> calls;
    static void fn(void* ctx, uint8_t phase, float f) {
        static_cast<Recorder*>(ctx)->calls.emplace_back(phase, f);
    }
};

}  // namespace

// One picture with its settings. Regions with fewer than area pixels are left out of expected, and
// the others stand in output order.
struct ThresholdCase {
    const char* name;
    std::vector<std::string> rows;
    ThresholdMode mode;
    uint64_t area;
    std::vector<Pixels> expected;
};

TEST(ThresholdFrontend, Cases) {
    // A block of 2 x 4 = 8 black pixels, so area 4 and area 8 keep it and area 9 drops it.
    const std::vector<std::string> half = {"##..", "##..", "##..", "##.."};
    // In the adaptive rows t is how many percent below the window mean a pixel must lie. With t 15
    // and a pixel as its own window, grey 100 fails against 85 and only grey 0 passes (0 against
    // 0). With t 0 the limit is the mean itself, so a uniform area passes, and with t 100 the
    // limit is 0. Values outside 0 to 100 act like the nearer end.
    const ThresholdCase cases[] = {
        {"black columns kept", half, ThresholdMode::fixed(128), 4, {rect(0, 0, 1, 3)}},
        {"region below area dropped", half, ThresholdMode::fixed(128), 9, {}},
        {"count equal to area kept", half, ThresholdMode::fixed(128), 8, {rect(0, 0, 1, 3)}},
        {"threshold 0 makes nothing foreground", half, ThresholdMode::fixed(0), 0, {}},
        {"threshold 255 takes all but pure white",
         {"#.", "?."},
         ThresholdMode::fixed(255),
         0,
         {{{0, 0}, {0, 1}}}},
        // The left shape is met first but is merged into the larger right one,
        // which was made after the lone pixel: regions follow cluster slots.
        {"merged clusters keep the larger one's place",
         {"#.#.####", "#...####", "#####..."},
         ThresholdMode::fixed(128),
         0,
         {{{2, 0}},
          {{0, 0},
           {4, 0},
           {5, 0},
           {6, 0},
           {7, 0},
           {0, 1},
           {4, 1},
           {5, 1},
           {6, 1},
           {7, 1},
           {0, 2},
           {1, 2},
           {2, 2},
           {3, 2},
           {4, 2}}}},
        {"corner touch gives two regions", {"#.", ".#"}, ThresholdMode::fixed(128), 0, {{{0, 0}}, {{1, 1}}}},
        // A transparent black pixel among few others is thresholded by colour.
        {"few transparent pixels stay black",
         {"x.........", "..........", "..........", "..........", "..........", "..........", "..........",
          "..........", "..........", ".........."},
         ThresholdMode::fixed(128),
         0,
         {{{0, 0}}}},
        // One pixel wide: the probe always answers yes, so transparent pixels turn white.
        {"narrow image flattens transparency", {"x", "#", "x"}, ThresholdMode::fixed(128), 0, {{{0, 1}}}},
        // Below 16 pixels a side with window 0: each pixel against itself.
        {"tiny adaptive compares with itself", {"#g", "g."}, ThresholdMode::adaptive(0, 15), 0, {{{0, 0}}}},
        {"adaptive t 0 takes a uniform area",
         {"gg", "gg"},
         ThresholdMode::adaptive(0, 0),
         0,
         {rect(0, 0, 1, 1)}},
        {"adaptive t 100 only grey 0", {"#g", "gd"}, ThresholdMode::adaptive(3, 100), 0, {{{0, 0}}}},
        {"adaptive t above 100 clamps", {"#g", "gd"}, ThresholdMode::adaptive(3, 250), 0, {{{0, 0}}}},
        {"adaptive t below 0 clamps", {"gg", "gg"}, ThresholdMode::adaptive(0, -5), 0, {rect(0, 0, 1, 1)}},
    };
    for (const ThresholdCase& c : cases) {
        ThresholdFrontend fe(c.mode, c.area);
        Result<Segmentation> r = fe.segment(from_rows(c.rows, legend));
        // Has to stop the test on failure, since the next line takes the value out of the result.
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(regions_of(r.value()), c.expected) << c.name;
    }
}

TEST(ThresholdFrontend, RegionsAreBlackBoundingBoxMasks) {
    ThresholdFrontend fe(ThresholdMode::fixed(128), 0);
    Result<Segmentation> r = fe.segment(from_rows({"....", ".##.", "..#.", "...."}, legend));
    ASSERT_TRUE(r.ok());
    const Segmentation& seg = r.value();
    EXPECT_EQ(seg.width, 4u);
    EXPECT_EQ(seg.height, 4u);
    EXPECT_FALSE(seg.image);
    EXPECT_TRUE(seg.gradients.empty());
    ASSERT_EQ(seg.regions.size(), 1u);
    const Region& reg = seg.regions[0];
    // The dark pixels are (1,1), (2,1) and (2,2). Their box starts at (1,1) and is 2 by 2, so the
    // mask has four cells with three set, and its lower left cell stays clear.
    EXPECT_EQ(reg.origin_x, 1);
    EXPECT_EQ(reg.origin_y, 1);
    EXPECT_EQ(reg.mask.width(), 2u);
    EXPECT_EQ(reg.mask.height(), 2u);
    EXPECT_EQ(reg.pixel_count(), 3u);
    EXPECT_EQ(reg.paint, Paint::solid({0, 0, 0, 255}));
}

// A dark patch in a lighter field, window 5: the patch is no brighter than
// 85 % of its window mean, the field around it is.
TEST(ThresholdFrontend, AdaptiveWindowFindsLocalDarkPatch) {
    // With a centred 5 by 5 window, a patch pixel sees 21 field pixels and 4 dark ones: the mean
    // is (2100 + 320) / 25 = 96.8, and 85 % of it is about 82.3, so grey 80 passes. For a field
    // pixel the mean is at most 100 and the limit at most 85, so grey 100 fails.
    ImageRecord img = filled(20, 20, {100, 100, 100, 255});
    for (uint64_t y = 8; y < 10; ++y)
        for (uint64_t x = 8; x < 10; ++x) put(img, x, y, {80, 80, 80, 255});
    ThresholdFrontend fe(ThresholdMode::adaptive(5, 15), 0);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(regions_of(r.value()), std::vector<Pixels>{rect(8, 8, 9, 9)});
}

TEST(ThresholdFrontend, BinarizeIgnoresAlphaAndUsesIntegerGrey) {
    // (100 + 100 + 101) / 3 = 100: not below 100.
    ImageRecord img = filled(2, 1, {100, 100, 101, 0});
    // (99 + 100 + 100) / 3 = 99, below 100. Both pixels have alpha 0, so if binarize whitened
    // see-through pixels this one would not be set.
    put(img, 1, 0, {99, 100, 100, 0});
    const chromafold::BinaryImage bits = ThresholdFrontend::binarize(ThresholdMode::fixed(100), img);
    EXPECT_FALSE(bits.get(0, 0));
    EXPECT_TRUE(bits.get(1, 0));
}

// The fixed threshold, a word of pixels at a time, against the rule pixel by
// pixel: sizes with and without a partial last word, sums on both sides of
// every threshold, see-through pixels flattened to white only in segment().
TEST(ThresholdFrontend, FixedThresholdMatchesThePixelRule) {
    // The seed is fixed, so each run sees the same images and a failure can be repeated.
    std::mt19937 rng(11);
    // A width of 70 leaves six bits over whether a word holds 32 or 64. The 1 x 1 image is so
    // narrow that the probe answers yes for any alpha.
    for (const auto& [w, h] :
         std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {32, 1}, {31, 3}, {64, 2}, {70, 9}}) {
        ImageRecord im;
        im.width = w;
        im.height = h;
        // A braced list is evaluated left to right, so the draws land in the channels in a fixed
        // order. Half of the pixels get alpha 255 outright and the rest a random byte, which puts
        // about a quarter of them below 128.
        for (uint64_t i = 0; i < w * h; ++i)
            im.pixels.insert(im.pixels.end(),
                             {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                              static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng() % 2 ? 255 : rng())});
        // The ends matter: nothing is below 0, and below 255 lies everything but a sum of 765,
        // pure white.
        for (uint32_t t : {0u, 1u, 2u, 100u, 128u, 254u, 255u}) {
            const chromafold::BinaryImage bits =
                ThresholdFrontend::binarize(ThresholdMode::fixed(static_cast<uint8_t>(t)), im);
            // Whitened copy of the image. Its alpha stays as it was, since only the three colour
            // bytes are read from it.
            ImageRecord flat = im;
            for (uint64_t i = 0; i + 3 < flat.pixels.size(); i += 4)
                if (flat.pixels[i + 3] < 128) flat.pixels[i] = flat.pixels[i + 1] = flat.pixels[i + 2] = 255;
            const bool transparent = frontend::watershed::probe_transparency(im);
            // A set, because here only the coverage is checked and not how pixels are split into
            // regions or ordered.
            std::set<std::pair<int64_t, int64_t>> want;  // what segment() covers
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x) {
                    const uint8_t* p = im.pixel(x, y);
                    EXPECT_EQ(bits.get(int64_t(x), int64_t(y)), (p[0] + p[1] + p[2]) / 3 < int(t))
                        << w << "x" << h << " t=" << t;
                    // The bits above are checked against the raw colours, but segment() works on
                    // the flattened ones when the probe says yes, so the two expectations can
                    // differ for the same pixel.
                    const uint8_t* f = transparent ? flat.pixel(x, y) : p;
                    if ((f[0] + f[1] + f[2]) / 3 < int(t)) want.insert({int64_t(x), int64_t(y)});
                }
            // Area 0 keeps even single pixels; otherwise the union of the regions could fall short
            // of the foreground.
            ThresholdFrontend fe(ThresholdMode::fixed(static_cast<uint8_t>(t)), 0);
            Result<Segmentation> got = fe.segment(im);
            ASSERT_TRUE(got.ok());
            std::set<std::pair<int64_t, int64_t>> covered;
            for (const Pixels& r : regions_of(got.value())) covered.insert(r.begin(), r.end());
            EXPECT_EQ(covered, want) << w << "x" << h << " t=" << t;
        }
    }
}

TEST(ThresholdFrontend, ErrorsCancellationAndProgress) {
    ThresholdFrontend fe(ThresholdMode::fixed(128), 0);
    Recorder rec;
    // The same recorder serves all three runs. The first two must leave it empty, so the last
    // check sees the calls of the finished run alone.
    const StageProgress progress(&Recorder::fn, &rec);

    Result<Segmentation> empty = fe.segment_reporting(filled(0, 3, {}), CancelFlag(), progress);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(), "input image is empty");
    EXPECT_TRUE(rec.calls.empty());

    // Set before the run starts, so the run has to end as cancelled without reporting any
    // progress. Clearing the flag later lets the same frontend finish.
    std::atomic<uint8_t> flag{1};
    Result<Segmentation> cancelled =
        fe.segment_reporting(filled(2, 2, {0, 0, 0, 255}), CancelFlag(&flag), progress);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().is_cancelled());
    EXPECT_TRUE(rec.calls.empty());

    flag = 0;
    Result<Segmentation> done =
        fe.segment_reporting(filled(2, 2, {0, 0, 0, 255}), CancelFlag(&flag), progress);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done.value().regions.size(), 1u);
    EXPECT_EQ(rec.calls, (std::vector<std::pair<uint8_t, float>>{{0, 1.0f}}));
}

// 2^31 pixels or more are refused with an error, before any pixel is read.
TEST(ThresholdFrontend, RefusesImagesTooLargeForItsIndices) {
    // Only the size is claimed: 2^16 x 2^15 = 2^31 pixels, while the pixel vector stays empty, so
    // any read would go past its end.
    ImageRecord huge;
    huge.width = uint64_t{1} << 16;
    huge.height = uint64_t{1} << 15;
    ThresholdFrontend fe(ThresholdMode::adaptive(0, 15), 0);
    Result<Segmentation> r = fe.segment(huge);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unsupported: image of 65536x32768 pixels is too large to trace");

    EXPECT_TRUE(frontend::fits_trace_limit((uint64_t{1} << 31) - 1, 1));
    EXPECT_FALSE(frontend::fits_trace_limit(uint64_t{1} << 31, 1));
    // 2^40 x 2^40 = 2^80 wraps to 0 in 64 bits, so a check on the plain product would let it
    // through. The next line gives a zero side, which fits however long the other side is.
    EXPECT_FALSE(frontend::fits_trace_limit(uint64_t{1} << 40, uint64_t{1} << 40));
    EXPECT_TRUE(frontend::fits_trace_limit(0, uint64_t{1} << 40));
}

TEST(ThresholdFrontend, InfoListsModeAreaAndDiagonal) {
    // The numbers start with the mode, 0 for fixed and 1 for adaptive, and end with area and
    // diagonal. Between them fixed has its threshold and adaptive its window and t, so the lists
    // differ in length. Diagonal is off when the constructor is not given it.
    EXPECT_EQ(ThresholdFrontend(ThresholdMode::fixed(128), 16).info(),
              (StageInfo{"ThresholdFrontend", {0, 128, 16, 0}}));
    EXPECT_EQ(ThresholdFrontend(ThresholdMode::adaptive(0, 15.5), 144).info(),
              (StageInfo{"ThresholdFrontend", {1, 0, 15.5, 144, 0}}));
}

// Window sums stay exact past 2^32 (a 32-bit table would wrap): a uniform
// bright image with t' = 0 is foreground everywhere.
TEST(ThresholdFrontend, AdaptiveWindowSumsBeyondThirtyTwoBits) {
    // 4200 x 4200 x 255 = 4,498,200,000, which is more than 2^32 = 4,294,967,296. Cut to 32 bits
    // it would be 203,232,704, a mean of about 11, and no white pixel would pass.
    ImageRecord img = filled(4200, 4200, {255, 255, 255, 255});
    const chromafold::BinaryImage bits = ThresholdFrontend::binarize(ThresholdMode::adaptive(9000, 0), img);
    EXPECT_EQ(bits.count_ones(), uint64_t{4200} * 4200);
}

// Random images with see-through pixels, on both sides of the probe: the
// regions are the groups of the bits of the flattened image, in order, each
// over its bounding box, whether or not the diagonal scan is asked for.
TEST(ThresholdFrontend, RegionsMatchTheGroupsOfTheFlattenedBits) {
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        ImageRecord im;
        im.width = 1 + rng() % 40;
        im.height = 1 + rng() % 20;
        // About a third of the rounds have no see-through pixels; the others have up to 59
        // percent, so that the probe answers both ways.
        const uint32_t clear_share = rng() % 3 == 0 ? 0 : rng() % 60;
        for (uint64_t i = 0; i < im.width * im.height; ++i) {
            // Greys fall in 0 to 99 or 150 to 249, well to either side of the threshold 128.
            const uint8_t v =
                rng() % 2 ? static_cast<uint8_t>(rng() % 100) : static_cast<uint8_t>(150 + rng() % 100);
            const uint8_t a = rng() % 100 < clear_share ? static_cast<uint8_t>(rng() % 128) : 255;
            im.pixels.insert(im.pixels.end(), {v, v, v, a});
        }
        ImageRecord flat = im;
        // Flattens under the same condition as segment(). Without the probe's yes, see-through
        // pixels keep their colour and may be foreground.
        if (frontend::watershed::probe_transparency(im))
            for (uint64_t i = 0; i + 3 < flat.pixels.size(); i += 4)
                if (flat.pixels[i + 3] < 128)
                    flat.pixels[i] = flat.pixels[i + 1] = flat.pixels[i + 2] = flat.pixels[i + 3] = 255;
        const ThresholdMode mode = ThresholdMode::fixed(128);
        const uint64_t area = rng() % 3;
        for (bool diagonal : {false, true}) {
            const auto groups = chromafold::clusters::binary_image_to_clusters(
                ThresholdFrontend::binarize(mode, flat), diagonal);
            std::vector<Region> want;
            for (const chromafold::Cluster& c : groups.clusters) {
                // Strictly less, so a group with exactly area pixels stays, as in the frontend.
                if (c.points.size() < area) continue;
                Region r;
                r.mask = chromafold::clusters::cluster_bounding_image(c);
                r.origin_x = c.rect.left;
                r.origin_y = c.rect.top;
                want.push_back(r);
            }
            ThresholdFrontend fe(mode, area, diagonal);
            Result<Segmentation> got = fe.segment(im);
            ASSERT_TRUE(got) << round;
            const Segmentation seg = got.take();
            // Equal counts have to hold before the loop, which indexes both lists with the same i.
            ASSERT_EQ(seg.regions.size(), want.size()) << round << " " << diagonal;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(seg.regions[i].mask, want[i].mask) << round << " " << i;
                EXPECT_EQ(seg.regions[i].origin_x, want[i].origin_x) << round << " " << i;
                EXPECT_EQ(seg.regions[i].origin_y, want[i].origin_y) << round << " " << i;
                EXPECT_EQ(seg.regions[i].paint, Paint::solid({0, 0, 0, 255})) << round << " " << i;
            }
        }
    }
}
