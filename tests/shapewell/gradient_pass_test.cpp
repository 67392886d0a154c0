/*
 * Paints small synthetic images, lays hand-made regions over them and checks which regions the
 * gradient fitting turns from a solid paint into a gradient. Most tests go through GradientPass,
 * which reads colours from the segmentation's image, appends to its gradients and points region
 * paints at them by index. The fitting tests call the functions underneath with a flat label map,
 * where a pixel's label is the index of the last region covering it. The closing tests run three
 * region passes with a clear and a set cancel flag and compare each result with the untouched
 * original.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "clean/clean_label_pass.h"
#include "colorfit/cap/cap_pass.h"
#include "colorfit/gradient/fitting.h"
#include "frontend/watershed/basins_api.h"
#include "frontend_test_images.h"

using namespace shapewell;
using namespace shapewell::colorfit::gradient;
using shapewell::colorfit::GradientSettings;

namespace {

// The casts wrap modulo 256, so ramps built on this must stay at or below 255 to remain monotonic:
// x * 8 over 32 columns ends at 248.
Rgba grey_level(int v) {
    return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), 255};
}

// Pixels are stored row by row as four bytes each, so pixel (x, y) starts at byte 4 * (y * w + x).
// The loop order must stay y outside, x inside, because bytes are only ever appended.
std::shared_ptr<ImageRecord> image(uint64_t w, uint64_t h, const std::function<Rgba(int, int)>& color) {
    auto img = std::make_shared<ImageRecord>();
    img->width = w;
    img->height = h;
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            const Rgba c = color(int(x), int(y));
            img->pixels.insert(img->pixels.end(), {c.r, c.g, c.b, c.a});
        }
    return img;
}

// The mask is in the region's own coordinates and completely filled; only the origin places it in
// the image. Tests pass a paint such as grey 1 as a marker, so an untouched region can be told
// from a refitted one.
Region rect(int x, int y, int w, int h, Rgba paint) {
    Region r;
    r.origin_x = x;
    r.origin_y = y;
    r.mask = chromafold::BinaryImage(uint64_t(w), uint64_t(h));
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) r.mask.set(uint64_t(xx), uint64_t(yy));
    r.paint = Paint::solid(paint);
    return r;
}

// Region order carries meaning: the index becomes the label, and a later region hides an earlier
// one where they overlap.
Segmentation segmentation(std::shared_ptr<ImageRecord> img, std::vector<Region> regions) {
    Segmentation s;
    // The size has to be read before the image is moved into the segmentation, since the
    // moved-from pointer is null afterwards.
    s.width = uint32_t(img->width);
    s.height = uint32_t(img->height);
    s.image = std::move(img);
    s.regions = std::move(regions);
    return s;
}

// The defaults are the permissive case: up to 8 stops, a strength threshold of zero, a border band
// of one pixel and merging on. Tests override only what they are about.
GradientSettings settings(uint64_t stops = 8, uint16_t threshold = 0, uint8_t border = 1, uint8_t merge = 1) {
    return GradientSettings{stops, threshold, border, merge};
}

// Takes the segmentation by value, so the pass edits a local one in place and the result is handed
// back; a test that needs the earlier state has to keep it itself.
Segmentation run(Segmentation s, GradientSettings st) {
    GradientPass(st).apply(s);
    return s;
}

// Labels of a segmentation made of rectangles, for direct calls.
std::vector<uint32_t> labels_of(const Segmentation& s) {
    // One factor is widened to 64 bits before multiplying, so the pixel count cannot overflow 32
    // bits. Pixels no region covers keep kNoLabel.
    std::vector<uint32_t> labels(uint64_t(s.width) * s.height, kNoLabel);
    // Going through the regions in order lets a later one overwrite the labels of an earlier one.
    // Rectangles must lie inside the image, as the index is not checked: with width 36 and origin
    // (20, 0), mask pixel (0, 1) lands at 1 * 36 + 20 = 56.
    for (size_t i = 0; i < s.regions.size(); ++i) {
        const Region& r = s.regions[i];
        for (uint64_t y = 0; y < r.mask.height(); ++y)
            for (uint64_t x = 0; x < r.mask.width(); ++x)
                if (r.mask.get(int64_t(x), int64_t(y)))
                    labels[(r.origin_y + y) * s.width + r.origin_x + x] = uint32_t(i);
    }
    return labels;
}

}  // namespace

TEST(GradientPass, RampsFlatsAndMismatchesTable) {
    struct Case {
        const char* name;
        std::function<Rgba(int, int)> color;
        bool gradient;
        Gradient::Kind kind;
    };
    const Case cases[] = {
        {"linear ramp",
         [](int x, int) {
             // Red climbs from 0 to 248 while blue falls from 255 to 7, so the channels run in
             // opposite directions along one axis.
             return Rgba{uint8_t(x * 8), 30, uint8_t(255 - x * 8), 255};
         },
         true, Gradient::Kind::Linear},
        {"radial ramp", [](int x, int y) { return grey_level(int(std::hypot(x - 16.0, y - 16.0) * 10)); },
         true, Gradient::Kind::Radial},
        {"flat",
         [](int, int) {
             return Rgba{10, 200, 30, 255};
         },
         false,
         {}},
        {"transparent ramp",
         [](int x, int) {
             // Red is a perfect ramp here, but an alpha of 127 makes sampling skip every pixel,
             // which leaves nothing to fit.
             return Rgba{uint8_t(x * 8), 0, 0, 127};
         },
         false,
         {}},
    };
    for (const Case& c : cases) {
        const Segmentation out =
            run(segmentation(image(32, 32, c.color), {rect(0, 0, 32, 32, grey_level(1))}), settings());
        // Cases without a gradient must keep the marker paint exactly. They leave the loop here
        // because there is no gradient to index, so their empty kind is never read.
        if (!c.gradient) {
            EXPECT_TRUE(out.gradients.empty()) << c.name;
            EXPECT_EQ(out.regions[0].paint, Paint::solid(grey_level(1))) << c.name;
            continue;
        }
        ASSERT_EQ(out.gradients.size(), 1u) << c.name;
        const Gradient& g = out.gradients[0];
        EXPECT_EQ(g.kind, c.kind) << c.name;
        // These checks state the rules for a stop list: between two stops and the requested 8,
        // starting at exactly 0, ending at exactly 1, with strictly rising offsets and so no
        // duplicates.
        ASSERT_GE(g.stops.size(), 2u);
        EXPECT_LE(g.stops.size(), 8u);
        EXPECT_EQ(g.stops.front().offset, 0.0);
        EXPECT_EQ(g.stops.back().offset, 1.0);
        for (size_t i = 1; i < g.stops.size(); ++i)
            EXPECT_LT(g.stops[i - 1].offset, g.stops[i].offset) << c.name;
        ASSERT_TRUE(out.regions[0].paint.is_gradient()) << c.name;
        EXPECT_EQ(out.regions[0].paint.index, 0u);
        // The fallback colour is opaque although it is computed from the stops, not taken from the
        // region's old paint.
        EXPECT_EQ(out.regions[0].paint.fallback.a, 255);
    }
}

// The ramp would be fitted if the image were usable. One segmentation claims a width of 31 against
// an image of 32, the other has no image at all; both must come through without an error and
// without a change.
TEST(GradientPass, LeavesSegmentationAloneWithoutAMatchingImage) {
    auto ramp = [](int x, int) { return grey_level(x * 8); };
    Segmentation wrong = segmentation(image(32, 32, ramp), {rect(0, 0, 32, 32, grey_level(1))});
    wrong.width = 31;
    Segmentation none = segmentation(image(32, 32, ramp), {rect(0, 0, 32, 32, grey_level(1))});
    none.image.reset();
    for (Segmentation* s : {&wrong, &none}) {
        // The pass works in place, so the state to compare with has to be cloned first.
        const Segmentation before = s->clone();
        GradientPass(settings()).apply(*s);
        EXPECT_TRUE(s->gradients.empty());
        EXPECT_EQ(s->regions[0].paint, before.regions[0].paint);
    }
}

// Applying the pass twice adds a second gradient instead of replacing the first, and the region
// moves on to index 1. Both gradients are equal because the colours come from the image, which the
// first run leaves alone, and not from the new paint.
TEST(GradientPass, SecondPassCountsIndicesFromExistingGradients) {
    Segmentation s = segmentation(image(32, 32, [](int x, int) { return grey_level(x * 8); }),
                                  {rect(0, 0, 32, 32, grey_level(1))});
    GradientPass pass(settings());
    pass.apply(s);
    pass.apply(s);
    ASSERT_EQ(s.gradients.size(), 2u);
    EXPECT_EQ(s.regions[0].paint.index, 1u);
    EXPECT_EQ(s.gradients[0], s.gradients[1]);
}

TEST(GradientPass, TwoStopBlackToWhiteFallsBackToMidGray) {
    // Black and white halves with two bins: the stops extrapolate and clamp
    // to 0 and 255, and 127.5 rounds up.
    const Segmentation out =
        run(segmentation(image(32, 32, [](int x, int) { return grey_level(x < 16 ? 0 : 255); }),
                         {rect(0, 0, 32, 32, grey_level(1))}),
            settings(2));
    ASSERT_EQ(out.gradients.size(), 1u);
    ASSERT_EQ(out.gradients[0].stops.size(), 2u);
    EXPECT_EQ(out.gradients[0].stops[0].color, grey_level(0));
    EXPECT_EQ(out.gradients[0].stops[1].color, grey_level(255));
    // A mean cut down to an integer would give 127 and fail here.
    EXPECT_EQ(out.regions[0].paint.fallback, grey_level(128));
}

// A gradient needs a stop at each end, so a limit of one stop turns fitting off even for a clean
// ramp, and the region keeps its solid paint.
TEST(GradientPass, StopsBelowTwoMakeNoGradient) {
    const Segmentation out = run(segmentation(image(32, 32, [](int x, int) { return grey_level(x * 8); }),
                                              {rect(0, 0, 32, 32, grey_level(1))}),
                                 settings(1));
    EXPECT_TRUE(out.gradients.empty());
    EXPECT_TRUE(out.regions[0].paint.is_solid());
}

TEST(GradientPass, HugeStopCountMatchesAnExactBinCount) {
    // 32 columns of a horizontal ramp fall into 32 distinct bins with either
    // count, so the results agree; a bin table of 2^64 entries would not fit.
    auto make = [] {
        return segmentation(image(32, 32, [](int x, int) { return grey_level(x * 8); }),
                            {rect(0, 0, 32, 32, grey_level(1))});
    };
    const Segmentation huge = run(make(), settings(std::numeric_limits<uint64_t>::max()));
    const Segmentation exact = run(make(), settings(32));
    ASSERT_EQ(huge.gradients.size(), 1u);
    EXPECT_EQ(huge.gradients, exact.gradients);
    // Only bins that hold samples produce stops, which is why the count ends at the 32 distinct
    // columns and not near the requested limit.
    EXPECT_EQ(huge.gradients[0].stops.size(), 32u);
}

TEST(GradientPass, StrengthThresholdDependsOnWholeImageSize) {
    // The same ramp region, alone in its image or in a 4x4 times larger one
    // whose rest is flat and unlabelled.
    auto ramp = [](int x, int) { return grey_level(x * 8); };
    struct Case {
        uint16_t threshold;
        uint64_t image_side;
        bool gradient;
    };
    // The region has 1024 pixels every time, while the image has 1024 or 16384. A threshold of
    // 2000 passes in the small image and fails in the large one, 50 passes in both, and 10000 is
    // too much even when the region fills the image.
    const Case cases[] = {
        {0, 32, true},      {50, 32, true},  {2000, 32, true},
        {2000, 128, false}, {50, 128, true}, {10000, 32, false},
    };
    for (const Case& c : cases) {
        auto img = image(c.image_side, c.image_side,
                         [&](int x, int y) { return x < 32 && y < 32 ? ramp(x, y) : grey_level(0); });
        // The border is 0 because unlabelled pixels count as another label: a band would take
        // pixels from the region in the large image only, and the two sizes would no longer
        // compare the same samples.
        const Segmentation out =
            run(segmentation(img, {rect(0, 0, 32, 32, grey_level(1))}), settings(8, c.threshold, 0));
        EXPECT_EQ(out.gradients.size(), c.gradient ? 1u : 0u) << c.threshold << " " << c.image_side;
    }
}

TEST(GradientPass, BorderBandKeepsPixelsNearOtherLabelsOutOfFitting) {
    // Region A (x < 30) is flat except for three ramped columns next to the
    // flat region B; a band of 3 hides them, a band of 1 hides only one.
    auto color = [](int x, int) {
        if (x >= 30) return grey_level(50);
        // Columns 27, 28 and 29 get 100, 150 and 200. A band of 3 removes all of them and leaves a
        // flat 50; a band of 1 removes only column 29, so 100 and 150 remain to be fitted.
        if (x >= 27) return grey_level(100 + (x - 27) * 50);
        return grey_level(50);
    };
    struct Case {
        uint8_t border;
        bool a_gradient;
    };
    for (const Case c : {Case{3, false}, Case{1, true}}) {
        // Merging is off so that each region is judged on its own pixels.
        const Segmentation out = run(segmentation(image(40, 30, color), {rect(0, 0, 30, 30, grey_level(1)),
                                                                         rect(30, 0, 10, 30, grey_level(2))}),
                                     settings(8, 0, c.border, 0));
        EXPECT_EQ(out.regions[0].paint.is_gradient(), c.a_gradient) << int(c.border);
        EXPECT_TRUE(out.regions[1].paint.is_solid());
    }
}

TEST(GradientPass, ImageEdgeMakesNoBand) {
    // A 9x8 region alone in its image keeps all 72 pixels as interior.
    const Segmentation out = run(segmentation(image(9, 8, [](int x, int) { return grey_level(x * 28); }),
                                              {rect(0, 0, 9, 8, grey_level(1))}),
                                 settings(8, 0, 8, 0));
    EXPECT_EQ(out.gradients.size(), 1u);
}

TEST(GradientPass, RegionsNeedSixtyFourInteriorPixels) {
    // Region A over rows 0..rows-1, flat region B on the last row: A's row
    // next to B is band, so A has rows-1 interior rows of 9 pixels.
    struct Case {
        int a_rows;
        bool gradient;
    };
    // With 8 rows, 7 are interior and 7 * 9 = 63 pixels miss the minimum by one; with 9 rows, 8 *
    // 9 = 72 pixels reach it.
    for (const Case c : {Case{8, false}, Case{9, true}}) {
        const Segmentation out =
            run(segmentation(
                    image(9, uint64_t(c.a_rows + 1),
                          [&](int x, int y) { return y < c.a_rows ? grey_level(x * 28) : grey_level(7); }),
                    {rect(0, 0, 9, c.a_rows, grey_level(1)), rect(0, c.a_rows, 9, 1, grey_level(7))}),
                settings(8, 0, 1, 0));
        EXPECT_EQ(out.regions[0].paint.is_gradient(), c.gradient) << c.a_rows;
    }
}

// The ramp continues across the seam at x = 20, so one gradient can describe both halves. With
// merging off the same halves are fitted separately and each gets its own entry, even though the
// colours line up.
TEST(GradientPass, AdjacentRegionsOfOneRampShareOneGradientWhenMerging) {
    auto ramp = [](int x, int) { return Rgba{uint8_t(x * 6), uint8_t(20 + x * 2), 90, 255}; };
    for (uint8_t merge : {uint8_t{1}, uint8_t{0}}) {
        const Segmentation out = run(segmentation(image(40, 20, ramp), {rect(0, 0, 20, 20, grey_level(1)),
                                                                        rect(20, 0, 20, 20, grey_level(2))}),
                                     settings(8, 0, 1, merge));
        ASSERT_TRUE(out.regions[0].paint.is_gradient());
        ASSERT_TRUE(out.regions[1].paint.is_gradient());
        if (merge) {
            EXPECT_EQ(out.gradients.size(), 1u);
            EXPECT_EQ(out.regions[0].paint.index, out.regions[1].paint.index);
        } else {
            EXPECT_EQ(out.gradients.size(), 2u);
            EXPECT_NE(out.regions[0].paint.index, out.regions[1].paint.index);
        }
    }
}

TEST(GradientPass, CrossingRampsAreNotMerged) {
    // A ramps along x, B along y: no single gradient explains both.
    auto color = [](int x, int y) { return x < 20 ? grey_level(x * 12) : grey_level(y * 12); };
    const Segmentation out = run(segmentation(image(40, 20, color), {rect(0, 0, 20, 20, grey_level(1)),
                                                                     rect(20, 0, 20, 20, grey_level(2))}),
                                 settings());
    // Merging is on by default here, so two gradients mean the merge was considered and turned
    // down, while each region still passes when fitted alone.
    ASSERT_EQ(out.gradients.size(), 2u);
    EXPECT_NE(out.regions[0].paint.index, out.regions[1].paint.index);
}

// B is 4 columns wide and loses the one next to A to the band, which leaves 3 * 20 = 60 pixels,
// below the minimum of 64.
TEST(GradientPass, SmallRegionGetsAGradientThroughItsMergedGroup) {
    // B has too few interior pixels to be fitted alone, but its group with A
    // is eligible, so both share A's gradient.
    auto ramp = [](int x, int) { return grey_level(x * 6); };
    const Segmentation out = run(segmentation(image(40, 20, ramp), {rect(0, 0, 36, 20, grey_level(1)),
                                                                    rect(36, 0, 4, 20, grey_level(2))}),
                                 settings());
    ASSERT_EQ(out.gradients.size(), 1u);
    EXPECT_TRUE(out.regions[0].paint.is_gradient());
    EXPECT_TRUE(out.regions[1].paint.is_gradient());

    // The same regions with merging off show that B's gradient came from the group and not from
    // its own pixels.
    const Segmentation alone = run(segmentation(image(40, 20, ramp), {rect(0, 0, 36, 20, grey_level(1)),
                                                                      rect(36, 0, 4, 20, grey_level(2))}),
                                   settings(8, 0, 1, 0));
    EXPECT_TRUE(alone.regions[1].paint.is_solid());
}

TEST(GradientFitting, EarlyResultsAndBadInput) {
    // Four opaque white pixels of four bytes each, enough for a 2x2 image.
    const std::vector<uint8_t> px(4 * 4, 255);
    EXPECT_TRUE(fit_region_gradients({}, 0, 0, 0, {}, settings(), 0).assignments.empty());
    const std::vector<uint32_t> labels(4, 0);
    // Zero stops ends the fitting early, yet the result still has one empty assignment per region.
    // That number follows the region count of 3, not the labels in use, which here are only label
    // 0.
    const RegionGradients r = fit_region_gradients(labels, 2, 2, 3, px, settings(0), 0);
    EXPECT_EQ(r.assignments.size(), 3u);
    EXPECT_TRUE(r.gradients.empty());
    // Label 5 is neither below the region count of 3 nor kNoLabel, so it is rejected before it
    // could be used as an index.
    const std::vector<uint32_t> bad{0, 0, 5, 0};
    EXPECT_THROW(fit_region_gradients(bad, 2, 2, 3, px, settings(), 0), std::invalid_argument);
    // A 2x3 image needs six labels and 24 bytes, but four and 16 are given.
    EXPECT_THROW(fit_region_gradients(labels, 2, 3, 3, px, settings(), 0), std::invalid_argument);
}

TEST(GradientFitting, IndicesStartAtBaseInOrderOfFirstRegion) {
    // Two separated ramps (a flat gap region between them); base 5.
    auto color = [](int x, int y) {
        if (x < 16) return grey_level(y * 12);
        if (x < 20) return grey_level(0);
        return grey_level((x - 20) * 12);
    };
    Segmentation s = segmentation(image(36, 20, color),
                                  {rect(0, 0, 16, 20, grey_level(1)), rect(16, 0, 4, 20, grey_level(0)),
                                   rect(20, 0, 16, 20, grey_level(2))});
    const auto labels = labels_of(s);
    const RegionGradients r =
        fit_region_gradients(labels, 36, 20, 3, s.image->pixels, settings(8, 0, 1, 0), 5);
    ASSERT_EQ(r.gradients.size(), 2u);
    // The assignments are optional, so both must be known to hold a value before they are
    // dereferenced below.
    ASSERT_TRUE(r.assignments[0] && r.assignments[2]);
    EXPECT_FALSE(r.assignments[1]);
    // Indices count gradients, not regions: region 0 gets 5 + 0 and region 2 gets 5 + 1, because
    // the gap region uses none up. The returned list holds only the new gradients, so an index
    // minus the base is its position there.
    EXPECT_EQ(r.assignments[0]->index, 5u);
    EXPECT_EQ(r.assignments[2]->index, 6u);
}

// Once its trace is cancelled the fitting stops: with the flag set, no
// model is fitted, whether regions are merged first or not, and the pass
// adds nothing; with it clear, the pass gives what apply gives.
TEST(GradientFitting, ACancelledFittingFitsNothing) {
    auto color = [](int x, int y) {
        if (x < 16) return grey_level(y * 12);
        if (x < 20) return grey_level(0);
        return grey_level((x - 20) * 12);
    };
    const auto made = [&] {
        return segmentation(image(36, 20, color),
                            {rect(0, 0, 16, 20, grey_level(1)), rect(16, 0, 4, 20, grey_level(0)),
                             rect(20, 0, 16, 20, grey_level(2))});
    };
    // A value of 1 means cancelled and 0 means keep going. CancelFlag is given the address, so
    // both atomics have to outlive the calls that use them.
    std::atomic<uint8_t> set{1}, clear{0};
    const Segmentation s = made();
    const auto labels = labels_of(s);
    for (const uint8_t merge : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(merge));
        // The uncancelled call comes first as a control: the same input does yield two gradients
        // in either merge mode, so the empty result below can only be due to the flag.
        EXPECT_EQ(fit_region_gradients(labels, 36, 20, 3, s.image->pixels, settings(8, 0, 1, merge), 0)
                      .gradients.size(),
                  2u);
        EXPECT_TRUE(fit_region_gradients(labels, 36, 20, 3, s.image->pixels, settings(8, 0, 1, merge), 0,
                                         CancelFlag(&set))
                        .gradients.empty());
        Segmentation stopped = made();
        GradientPass(settings(8, 0, 1, merge)).apply_until(stopped, CancelFlag(&set));
        EXPECT_TRUE(stopped.gradients.empty());
        Segmentation going = made();
        GradientPass(settings(8, 0, 1, merge)).apply_until(going, CancelFlag(&clear));
        EXPECT_EQ(going.gradients.size(), run(made(), settings(8, 0, 1, merge)).gradients.size());
    }
}

TEST(GradientFitting, CollectSamplesStepsOverBothListsAndSkipsTransparent) {
    // Pixel i has alpha 127 when i is 2, else 255; width 3.
    std::vector<uint8_t> px;
    // Red holds the pixel's own index, so a sample's colour tells which pixel it was taken from.
    for (int i = 0; i < 9; ++i) px.insert(px.end(), {uint8_t(i), 0, 0, uint8_t(i == 2 ? 127 : 255)});
    const std::vector<uint64_t> first{0, 1, 2}, second{4, 5, 7};
    const auto s = collect_samples(px, 3, first, second, 2);
    // Entries 0, 2, 4 of the joined list: pixels 0, 2 (skipped, not replaced), 5.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].color, (Rgba{0, 0, 0, 255}));
    // Pixel 5 at width 3 lies at column 5 % 3 = 2 and row 5 / 3 = 1.
    EXPECT_EQ(s[1].x, 2.0);
    EXPECT_EQ(s[1].y, 1.0);
    EXPECT_EQ(s[1].color, (Rgba{5, 0, 0, 255}));
    // A step of 0 has to end and not loop on one entry. The two samples are what a step of 1
    // gives: pixels 0 and 1, with pixel 2 skipped as transparent.
    EXPECT_EQ(collect_samples(px, 3, first, 0).size(), 2u);
}

TEST(GradientPass, InfoListsSettingsInOrder) {
    // Four different numbers are used, so two settings listed in the wrong order would show up.
    EXPECT_EQ(GradientPass(settings(8, 50, 3, 1)).info(), (StageInfo{"GradientPass", {8, 50, 3, 1}}));
}

TEST(GradientPass, LaterRegionsPaintOverEarlierOnes) {
    // Region 0 is covered entirely by region 1: only region 1 has pixels.
    const Segmentation out =
        run(segmentation(image(32, 32, [](int x, int) { return grey_level(x * 8); }),
                         {rect(0, 0, 32, 32, grey_level(1)), rect(0, 0, 32, 32, grey_level(2))}),
            settings());
    EXPECT_TRUE(out.regions[0].paint.is_solid());
    ASSERT_TRUE(out.regions[1].paint.is_gradient());
    EXPECT_EQ(out.gradients.size(), 1u);
}

// The band matches its definition on random label maps of every shape:
// pixels whose 8-neighbourhood (inside the image) holds another label,
// widened by border_width - 1 steps of the 3x3 neighbourhood.
TEST(GradientFitting, EdgeBandMatchesItsDefinition) {
    // The fixed seed makes the maps the same in every run, so a failure can be repeated.
    uint32_t state = 17;
    auto next = [&] {
        // Unsigned arithmetic wraps by definition, which this generator relies on. The low 8 bits
        // are dropped because they repeat after short periods in a generator modulo a power of
        // two.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Later rounds repeat the shapes with other labels, so that each kind
    // of border (a step in a row or a column, a corner) lands on every edge.
    const std::vector<std::pair<uint64_t, uint64_t>> shapes{{1, 1},   {1, 9},  {9, 1},  {2, 2},  {7, 5},
                                                            {23, 17}, {40, 3}, {1, 60}, {60, 1}, {2, 40}};
    std::vector<std::pair<uint64_t, uint64_t>> sizes;
    // Six rounds over ten shapes give 60 maps. The generator runs on between rounds, so equal
    // shapes get different labels.
    for (int round = 0; round < 6; ++round) sizes.insert(sizes.end(), shapes.begin(), shapes.end());
    for (const auto& size : sizes) {
        const uint64_t w = size.first, h = size.second;  // lambdas capture these
        // Few labels in blobs, so that most pixels lie off the borders.
        std::vector<uint32_t> labels(w * h);
        for (uint64_t i = 0; i < labels.size(); ++i) {
            // Of 16 values, 0 leaves the pixel unlabelled, 1 to 12 repeat the previous pixel, and
            // 13, 14 and 15 start label 1, 2 or 0. The first pixel has no predecessor and takes r
            // % 3 instead.
            const uint32_t r = next() % 16;
            labels[i] = r == 0 ? kNoLabel : (r < 13 && i > 0 ? labels[i - 1] : r % 3);
            // Copying from the row above about a third of the time makes the blobs grow downwards
            // too, and not only along rows.
            if (i >= w && next() % 3 == 0) labels[i] = labels[i - w];
        }
        auto at = [&](int64_t x, int64_t y) { return labels[uint64_t(y) * w + uint64_t(x)]; };
        const int64_t iw = int64_t(w), ih = int64_t(h);
        // Marks pixels that touch another label, diagonals included. Neighbours outside the image
        // are skipped, so the image edge makes no border, while kNoLabel counts as a label like
        // the others.
        std::vector<uint8_t> differs(w * h, 0);
        for (int64_t y = 0; y < ih; ++y)
            for (int64_t x = 0; x < iw; ++x)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && x + dx < iw && y + dy >= 0 && y + dy < ih &&
                            at(x + dx, y + dy) != at(x, y))
                            differs[uint64_t(y) * w + uint64_t(x)] = 1;
        for (uint8_t width : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " border " << int(width));
            std::vector<uint8_t> want(w * h, 0);
            // Repeated 3x3 steps add up to a square, so a width of 3 reaches 2 pixels each way. If
            // a border runs between columns 5 and 6, column 5 is marked and the band on that side
            // covers columns 3 to 5. A width of 0 gives a reach of -1, and the outer loop then
            // never runs, which leaves the expected band empty.
            const int64_t reach = int64_t(width) - 1;
            for (int64_t y = 0; y < ih && width > 0; ++y)
                for (int64_t x = 0; x < iw; ++x)
                    for (int64_t yy = std::max<int64_t>(0, y - reach); yy <= std::min(ih - 1, y + reach);
                         ++yy)
                        for (int64_t xx = std::max<int64_t>(0, x - reach); xx <= std::min(iw - 1, x + reach);
                             ++xx)
                            if (differs[uint64_t(yy) * w + uint64_t(xx)])
                                want[uint64_t(y) * w + uint64_t(x)] = 1;
            EXPECT_EQ(edge_band(labels, w, h, width), want);
        }
    }
}

// A region pass whose trace is cancelled leaves its segmentation as it
// found it: no partition, masks, paints or gradients half made. Run
// uncancelled, each of these passes does change the segmentation.
namespace cancelled_passes {

// Watershed regions of two ramps with a disc and a thin band.
Segmentation segmented() {
    const ImageRecord image = frontend_test::painted(96, 64, [](uint64_t x, uint64_t y) {
        const double dx = static_cast<double>(x) - 30, dy = static_cast<double>(y) - 32;
        if (std::sqrt(dx * dx + dy * dy) < 14) return Rgba{220, 40, 30, 255};
        if (x == 70 || x == 71) return Rgba{10, 10, 10, 255};
        return Rgba{static_cast<uint8_t>(40 + 2 * x), static_cast<uint8_t>(60 + 2 * y), 150, 255};
    });
    const Result<frontend::watershed::WatershedBasins> basins = frontend::watershed::compute_basins(image);
    Segmentation s = frontend::watershed::segment_basins(basins.value(), image, 240, 9, 8);
    // The image is attached because GradientPass does nothing without one of matching size, and
    // the check that an uncancelled run changes something would then fail.
    s.image = std::make_shared<const ImageRecord>(image);
    return s;
}

// Covers what the passes may change: region masks, origins and paints, the mosaic, and the number
// of gradients. Gradient contents are not compared.
bool same(const Segmentation& a, const Segmentation& b) {
    // The sizes must agree before the loop, which uses one index for both region lists.
    if (a.regions.size() != b.regions.size() || a.gradients.size() != b.gradients.size()) return false;
    if (a.mosaic != b.mosaic) return false;
    for (size_t i = 0; i < a.regions.size(); ++i) {
        const Region &p = a.regions[i], &q = b.regions[i];
        if (!(p.mask == q.mask) || p.origin_x != q.origin_x || p.origin_y != q.origin_y ||
            !(p.paint == q.paint))
            return false;
    }
    return true;
}

colorfit::GradientSettings eight_stops() {
    colorfit::GradientSettings g;
    g.stops = 8;
    return g;
}

}  // namespace cancelled_passes

TEST(CancelledPasses, LeaveTheSegmentationAsItWas) {
    using namespace cancelled_passes;
    mosaic::MosaicSettings mosaic;
    mosaic.clean_bands = true;
    mosaic.gradients = eight_stops();
    mosaic.merge_threshold = 2;
    // Each case holds a factory, so every run gets a fresh pass and nothing can carry over from
    // the uncancelled run into the cancelled one. The first factory captures the mosaic settings
    // by reference, so they must outlive the loop.
    const struct {
        const char* name;
        std::function<std::unique_ptr<RegionPass>()> make;
    } cases[] = {
        {"mosaic partition", [&] { return std::make_unique<colorfit::cap::CapPass>(mosaic); }},
        {"label cleaning",
         [] { return std::make_unique<clean::CleanLabelPass>(clean::CleanLabelSettings{}); }},
        {"gradient fit", [] { return std::make_unique<colorfit::gradient::GradientPass>(eight_stops()); }},
    };
    // Every run works on a clone, which keeps this one intact as the reference for all cases.
    const Segmentation original = segmented();
    ASSERT_GE(original.regions.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<uint8_t> set{1}, clear{0};
        Segmentation going = original.clone();
        // The uncancelled run has to change something first. A pass with no effect on this input
        // would satisfy the cancelled check below without ever looking at its flag.
        c.make()->apply_until(going, CancelFlag(&clear));
        EXPECT_FALSE(same(going, original)) << "the pass changes nothing to begin with";

        Segmentation stopped = original.clone();
        // The flag is set before the call starts, so this covers a pass that is cancelled from the
        // outset.
        c.make()->apply_until(stopped, CancelFlag(&set));
        EXPECT_TRUE(same(stopped, original));
    }
}
