/*
 * Checks the watershed segmentation on small synthetic images whose basins, means and region lists
 * can be worked out by hand. Most tests compute basins from a painted image, cut and merge them
 * with a detail, area and layer-difference setting, and compare the region list: whole image
 * first, joined layers next, final regions last. Others drive single steps (boundary refinement,
 * fragment absorption, merging) on a working state with hand-written labels. Randomised rounds
 * compare merging with a plain reference version and check that the layers stay well formed. The
 * frontend test covers errors, cancellation and progress calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <tuple>

#include "frontend/watershed/grow_work.h"
#include "frontend/watershed/segment.h"
#include "frontend_test_images.h"

using namespace shapewell;
using namespace shapewell::frontend::watershed;
using frontend_test::filled;
using frontend_test::painted;
using frontend_test::put;
using frontend_test::region_pixels;
using frontend_test::Rng;

namespace {

using Pixels = std::vector<std::pair<int64_t, int64_t>>;

// A failed computation is recorded without stopping the test, because EXPECT is not fatal and a
// value has to be returned. The caller then carries on with empty basins, so later failures in the
// same test may only be follow-ups.
WatershedBasins basins_for(const ImageRecord& img) {
    Result<WatershedBasins> r = compute_basins(img);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.take() : WatershedBasins{};
}

// Computes the basins anew on each call and so raises basins_computed_count. Tests that check that
// counter call segment_basins on kept basins instead.
Segmentation grow(const ImageRecord& img, uint32_t detail, uint64_t area, uint8_t ld) {
    return segment_basins(basins_for(img), img, detail, area, ld);
}

// Pixels come out row by row, the order in which region_pixels lists them, so the two lists can be
// compared directly without sorting.
Pixels rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // inclusive
    Pixels p;
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) p.emplace_back(x, y);
    return p;
}

Rgba colour(const Region& r) {
    return r.paint.color;
}

const Rgba kLeft{10, 20, 30, 255};
const Rgba kRight{10, 120, 30, 255};

// Column `split` already belongs to the right area: with w = 5 and split = 3, columns 0 to 2 get
// `a` and columns 3 and 4 get `b`.
ImageRecord two_areas(uint64_t w, uint64_t h, uint64_t split, Rgba a, Rgba b) {
    return painted(w, h, [&](uint64_t x, uint64_t) { return x < split ? a : b; });
}

// Final regions of a segmentation as one region number per pixel (the last
// `k` regions are the final regions and partition the image).
std::vector<uint32_t> final_partition(const Segmentation& seg, size_t k) {
    // UINT32_MAX marks a pixel that no region has claimed yet; callers look for it to find gaps.
    // Widening before the multiplication keeps the product out of 32-bit arithmetic.
    std::vector<uint32_t> owner(uint64_t{seg.width} * seg.height, UINT32_MAX);
    // k must not exceed the number of regions. Otherwise the subtraction wraps to a huge index,
    // the loop does not run and the whole result stays unclaimed.
    const size_t first = seg.regions.size() - k;
    for (size_t i = first; i < seg.regions.size(); ++i)
        for (auto [x, y] : region_pixels(seg.regions[i])) {
            uint32_t& o = owner[static_cast<uint64_t>(y) * seg.width + static_cast<uint64_t>(x)];
            // An overlap is reported but does not stop the loop; the later region then takes the
            // pixel.
            EXPECT_EQ(o, UINT32_MAX) << "pixel in two final regions";
            o = static_cast<uint32_t>(i - first);
        }
    return owner;
}

// Collects progress calls through a plain function pointer. The context pointer must be the
// Recorder itself, and it has to outlive the StageProgress that holds its address.
struct Recorder {
    std::vector<std::pair<uint8_t, float>> calls;
    static void fn(void* ctx, uint8_t phase, float f) {
        static_cast<Recorder*>(ctx)->calls.emplace_back(phase, f);
    }
};

}  // namespace

TEST(WatershedSegment, DetailZeroGivesOneWholeImageRegion) {
    const ImageRecord img = two_areas(4, 3, 2, kLeft, kRight);
    const Segmentation seg = grow(img, 0, 0, 0);
    ASSERT_EQ(seg.regions.size(), 1u);
    EXPECT_EQ(region_pixels(seg.regions[0]), rect(0, 0, 3, 2));
    // Six pixels of green 20 and six of green 120 average to 70; red and blue are the same on both
    // sides.
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{10, 70, 30, 255}));
    EXPECT_EQ(seg.width, 4u);
    EXPECT_EQ(seg.height, 3u);
    EXPECT_FALSE(seg.image);
}

TEST(WatershedSegment, SinglePixelImage) {
    const Segmentation seg = grow(filled(1, 1, {5, 6, 7, 255}), 128, 0, 0);
    ASSERT_EQ(seg.regions.size(), 1u);
    EXPECT_EQ(region_pixels(seg.regions[0]), rect(0, 0, 0, 0));
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{5, 6, 7, 255}));
}

// Two flat areas kept apart: the whole image in the average colour, then the
// areas in row-major order of first appearance, each cropped to its box.
TEST(WatershedSegment, TwoFlatAreasGiveThreeLayers) {
    // The colours are swapped here so that the left area has the larger share: 9 pixels of green
    // 120 and 6 of green 20 give 1200 / 15 = 80 for the whole image.
    const ImageRecord img = two_areas(5, 3, 3, kRight, kLeft);
    const Segmentation seg = grow(img, 128, 0, 0);
    ASSERT_EQ(seg.regions.size(), 3u);
    EXPECT_EQ(region_pixels(seg.regions[0]), rect(0, 0, 4, 2));
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{10, 80, 30, 255}));
    EXPECT_EQ(region_pixels(seg.regions[1]), rect(0, 0, 2, 2));
    EXPECT_EQ(colour(seg.regions[1]), kRight);
    EXPECT_EQ(seg.regions[2].origin_x, 3);
    EXPECT_EQ(seg.regions[2].mask.width(), 2u);
    EXPECT_EQ(region_pixels(seg.regions[2]), rect(3, 0, 4, 2));
    EXPECT_EQ(colour(seg.regions[2]), kLeft);
}

// Number of final regions: the trailing regions whose pixel counts first add up to n.
static size_t final_count(const Segmentation& seg) {
    const uint64_t n = uint64_t{seg.width} * seg.height;
    uint64_t covered = 0;
    size_t k = 0;
    // Walks backwards from the last region. Because the final regions partition the image, their
    // sizes reach n exactly at the first of them, before a joined layer is counted. The bound on k
    // ends the walk when the sizes never add up to n, as after a transparent cut-out.
    while (covered < n && k < seg.regions.size())
        covered += seg.regions[seg.regions.size() - 1 - k++].pixel_count();
    return k;
}

TEST(WatershedSegment, CutKeepsAboutTwoToTheDetailOver25_5Basins) {
    // Greys 0, 1, 3, 6, 10, ...: steps 1 .. 21, so the saliencies 1 .. 21
    // all differ and exactly min(keep, n - 1) basins remain.
    uint32_t grey = 0;
    std::vector<uint8_t> greys;
    for (uint32_t i = 0; i < 22; ++i) {
        grey += i;
        greys.push_back(static_cast<uint8_t>(grey));
    }
    const ImageRecord img = painted(22, 1, [&](uint64_t x, uint64_t) {
        return Rgba{greys[x], greys[x], greys[x], 255};
    });
    // The basins do not depend on the detail setting, so one set serves all the cases.
    const WatershedBasins b = basins_for(img);
    struct Case {
        uint32_t detail;
        size_t basins;
    };
    // Worked from the formula: 2^(64 / 25.5) is about 5.7, giving 6, and 2^(100 / 25.5) is about
    // 15.2, giving 15. Detail 128 would allow 32, but only 21 basins exist. The huge last value
    // must not overflow the power.
    for (const Case c : {Case{0, 1}, Case{64, 6}, Case{100, 15}, Case{128, 21}, Case{4000000000u, 21}}) {
        const Segmentation seg = segment_basins(b, img, c.detail, 0, 0);
        EXPECT_EQ(final_count(seg), c.basins) << "detail " << c.detail;
        const std::vector<uint32_t> owner = final_partition(seg, final_count(seg));
        EXPECT_TRUE(std::none_of(owner.begin(), owner.end(), [](uint32_t o) { return o == UINT32_MAX; }));
    }
}

TEST(WatershedSegment, RefinePixelCases) {
    // Three basins in a 3 x 3 grid; the centre (4) is examined.
    ImageRecord img = filled(3, 3, {0, 0, 0, 255});
    // The centre has basin 0 on its left, basin 2 below, and its own basin 1 above and to the
    // right. The result is a pair: whether the pixel moves, and the label it ends up with.
    std::vector<uint32_t> labels = {0, 1, 1, 0, 1, 1, 2, 2, 2};
    std::vector<MeanColour> means = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}};

    // Colour exactly the left basin's mean: moves left.
    put(img, 1, 1, {100, 0, 0, 255});
    EXPECT_EQ(refine_pixel(4, labels, means, img, 3, 3), (std::pair<bool, uint32_t>{true, 0}));
    // A blend halfway between its own mean and the left mean stays (not nearer).
    put(img, 1, 1, {50, 50, 0, 255});
    EXPECT_EQ(refine_pixel(4, labels, means, img, 3, 3), (std::pair<bool, uint32_t>{false, 1}));
    // Nearer to the left mean but far off every line between means: stays.
    put(img, 1, 1, {100, 0, 200, 255});
    // Summed over the channels, the colour is 200 away from the left mean and 400 from its own, so
    // being nearer is not enough for a move.
    EXPECT_EQ(refine_pixel(4, labels, means, img, 3, 3), (std::pair<bool, uint32_t>{false, 1}));
    // Between the left mean and the lower mean (not its own): accepted via K.
    means = {{100, 0, 0}, {250, 250, 250}, {0, 0, 100}};
    put(img, 1, 1, {60, 0, 40, 255});
    // The summed distances to the left and lower means are 80 and 120, which add up to the 200
    // between those two means, so the colour lies on the line joining them. The left mean is the
    // nearer one and wins.
    EXPECT_EQ(refine_pixel(4, labels, means, img, 3, 3), (std::pair<bool, uint32_t>{true, 0}));
    // Inner pixel of its basin: nothing to do.
    labels.assign(9, 1);
    // The colour is still closer to basin 0's mean, but no neighbour carries another label, so
    // there is nowhere to move.
    EXPECT_EQ(refine_pixel(4, labels, means, img, 3, 3), (std::pair<bool, uint32_t>{false, 1}));
}

TEST(WatershedSegment, FragmentDistanceUsesTruncatedMeans) {
    // Sums and counts are kept apart, and each mean is an integer division done before the
    // subtraction: 11 / 3 counts as 3 and 5 / 3 as 1. The returned pair puts the distance first
    // and the candidate second, so comparing pairs orders equal distances by the smaller label.
    const std::vector<ColourSums> sums = {{300, 30, 3}, {20, 40, 60}};
    const std::vector<uint64_t> counts = {3, 2};
    // Fragment mean (33, 3, 1); candidate 1 mean (10, 20, 30): 23 + 17 + 29.
    EXPECT_EQ(fragment_distance({100, 11, 5}, 3, sums, counts, 1), (std::pair<uint64_t, uint32_t>{69, 1}));
    // Candidate 0 mean (100, 10, 1): 67 + 7 + 0.
    EXPECT_EQ(fragment_distance({100, 11, 5}, 3, sums, counts, 0), (std::pair<uint64_t, uint32_t>{74, 0}));
}

// A speck of 3 pixels between a red and a blue area joins the area of the
// most similar colour when the area setting is 4, however far that colour is.
TEST(WatershedSegment, SmallBasinJoinsMostSimilarNeighbour) {
    // The speck is 200 away from blue and 710 from red in summed channel differences, so blue is
    // the clear choice although neither is close.
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, speck{0, 200, 255, 255};
    ImageRecord img = two_areas(6, 6, 3, red, blue);
    put(img, 2, 2, speck);
    put(img, 3, 2, speck);
    put(img, 3, 3, speck);
    const Segmentation kept = grow(img, 128, 0, 0);
    ASSERT_EQ(kept.regions.size(), 1u + 1u + 3u);  // whole, the one joined node below the root, three basins

    // The speck's 3 pixels are below the area setting of 4, while both large areas are well above
    // it, so only the speck has to move.
    const Segmentation merged = grow(img, 128, 4, 0);
    ASSERT_EQ(merged.regions.size(), 3u);
    Pixels blue_side = rect(3, 0, 5, 5);
    blue_side.emplace_back(2, 2);
    // The rectangle already contains the two speck pixels in column 3; the one at (2, 2) was
    // appended at the end and has to be sorted into row order before the comparison.
    std::sort(blue_side.begin(), blue_side.end(),
              [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(region_pixels(merged.regions[2]), blue_side);
    // (0*15 + 0*3, 200*3 / 19, (255*15 + 255*3) / 19 ... ) in integer means.
    EXPECT_EQ(colour(merged.regions[2]), (Rgba{0, 600 / 19, 255, 255}));
}

// Two small basins that only touch each other: the lower number goes into
// the higher, whose own choice then resolves to itself.
TEST(WatershedSegment, TwoSmallBasinsMergeOnce) {
    ImageRecord img = filled(3, 1, {0, 90, 0, 255});
    put(img, 0, 0, {90, 0, 0, 255});
    // The basins hold 1 and 2 pixels, both below 3, and each picks the other. Once basin 0 has
    // gone into basin 1, following basin 1's choice leads back to basin 1, and merging it again
    // would count the pixels twice.
    const Segmentation seg = grow(img, 255, 3, 0);
    ASSERT_EQ(seg.regions.size(), 1u);
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{30, 60, 0, 255}));
}

TEST(WatershedSegment, LayerDifferenceCases) {
    struct Case {
        Rgba a, b;
        uint8_t ld;
        size_t regions;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, {14, 20, 33, 255}, 5, 1},  // Chebyshev 4 < 5: merged
        {{10, 20, 30, 255}, {14, 20, 33, 255}, 4, 3},  // 4 is not below 4
        {{10, 20, 30, 255}, {14, 20, 33, 255}, 0, 3},  // switched off
        {{10, 20, 30, 255}, {10, 20, 31, 255}, 1, 3},  // 1 merges equal means only
        {{10, 20, 30, 255}, {10, 20, 31, 255}, 2, 1},
    };
    for (const Case& c : cases) {
        // Detail 255 keeps both areas and area 0 turns off merging by size, so only the layer
        // difference decides. One region means the areas merged; three are the whole image plus
        // the two areas.
        const Segmentation seg = grow(two_areas(4, 4, 2, c.a, c.b), 255, 0, c.ld);
        EXPECT_EQ(seg.regions.size(), c.regions) << int{c.ld};
    }
}

// Eleven pixels with growing steps: the merge tree is a chain, joined node
// areas 3 .. 10. From the top, the budget 3 x 11 = 33 takes 10, 9 and 8,
// skips 7, still takes 6, and has nothing left for the rest.
TEST(WatershedSegment, LayerBudgetSkipsNodesThatNoLongerFit) {
    const uint8_t greys[11] = {0, 5, 11, 18, 26, 35, 45, 56, 68, 81, 95};
    const ImageRecord img = painted(11, 1, [&](uint64_t x, uint64_t) {
        return Rgba{greys[x], greys[x], greys[x], 255};
    });
    const Segmentation seg = grow(img, 255, 0, 0);
    // Whole image, four joined layers, then ten basins: the eleven pixels make only ten because
    // the first two share one.
    ASSERT_EQ(seg.regions.size(), 1u + 4u + 10u);
    EXPECT_EQ(region_pixels(seg.regions[0]), rect(0, 0, 10, 0));
    // The greys add up to 440, and 440 / 11 = 40. The layer of the first ten pixels sums to 345,
    // which truncates to 34.
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{40, 40, 40, 255}));
    // The steps grow from left to right, so the chain joins from the left and each layer is a run
    // starting at column 0.
    const int64_t widths[4] = {10, 9, 8, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(region_pixels(seg.regions[1 + i]), rect(0, 0, widths[i] - 1, 0)) << i;
    EXPECT_EQ(colour(seg.regions[1]), (Rgba{34, 34, 34, 255}));
    EXPECT_EQ(region_pixels(seg.regions[5]), rect(0, 0, 1, 0));  // the first basin holds two pixels
    for (int i = 1; i < 10; ++i) EXPECT_EQ(region_pixels(seg.regions[5 + i]), rect(i + 1, 0, i + 1, 0));
}

TEST(WatershedSegment, TransparentBackgroundIsCutOut) {
    const ImageRecord img = two_areas(10, 10, 5, {255, 0, 0, 0}, {0, 0, 255, 255});
    const Segmentation seg = grow(img, 128, 0, 0);
    ASSERT_EQ(seg.regions.size(), 2u);  // the transparent area's own region is gone
    EXPECT_EQ(region_pixels(seg.regions[0]), rect(5, 0, 9, 9));
    // The cut clears pixels from the mask but leaves its box alone, so the whole-image region is
    // still 10 wide while only columns 5 to 9 remain set.
    EXPECT_EQ(seg.regions[0].mask.width(), 10u);
    // Half red and half blue gives 255 * 50 / 100 = 127 in both channels; the transparent pixels
    // still count in this average.
    EXPECT_EQ(colour(seg.regions[0]), (Rgba{127, 0, 127, 255}));  // colours are not recomputed
    EXPECT_EQ(region_pixels(seg.regions[1]), rect(5, 0, 9, 9));

    // Opaque: untouched.
    const Segmentation opaque = grow(two_areas(10, 10, 5, {255, 0, 0, 255}, {0, 0, 255, 255}), 128, 0, 0);
    EXPECT_EQ(opaque.regions.size(), 3u);

    // Two pixels wide: the probe says yes, but opaque pixels stay.
    ImageRecord narrow = two_areas(2, 6, 1, {255, 0, 0, 255}, {0, 0, 255, 255});
    put(narrow, 0, 5, {255, 0, 0, 100});
    const Segmentation cut = grow(narrow, 128, 0, 0);
    ASSERT_EQ(cut.regions.size(), 3u);
    // Of the 12 pixels only (0, 5), with alpha 100, drops out. The left area therefore ends at row
    // 4 and the right one keeps its six rows.
    EXPECT_EQ(cut.regions[0].pixel_count(), 11u);
    EXPECT_EQ(region_pixels(cut.regions[1]), rect(0, 0, 0, 4));
    EXPECT_EQ(region_pixels(cut.regions[2]), rect(1, 0, 1, 5));
}

TEST(WatershedSegment, BasinsMustMatchTheImage) {
    const WatershedBasins b = basins_for(filled(3, 3, {1, 1, 1, 255}));
    // The widths agree and only the heights differ, so comparing widths alone would miss this
    // mismatch.
    EXPECT_THROW(segment_basins(b, filled(3, 4, {1, 1, 1, 255}), 128, 0, 0), std::logic_error);
}

TEST(WatershedFrontend, SegmentsReportsAndCancels) {
    WatershedFrontend fe(4, 128, 16);
    EXPECT_EQ(fe.info(), (StageInfo{"WatershedFrontend", {4, 128, 16}}));
    Recorder rec;
    const StageProgress progress(&Recorder::fn, &rec);
    std::atomic<uint8_t> flag{0};

    Result<Segmentation> empty = fe.segment_reporting(filled(0, 2, {}), CancelFlag(&flag), progress);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(), "input image is empty");
    EXPECT_TRUE(rec.calls.empty());

    const ImageRecord img = two_areas(6, 4, 3, kLeft, kRight);
    // The counter also includes basins computed by earlier tests in the same process, so only
    // differences from this value are meaningful.
    const uint64_t before = basins_computed_count();
    flag = 1;
    Result<Segmentation> cancelled = fe.segment_reporting(img, CancelFlag(&flag), progress);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().is_cancelled());
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(basins_computed_count(), before + 1);  // begun, then given up

    flag = 0;
    Result<Segmentation> first = fe.segment_reporting(img, CancelFlag(&flag), progress);
    Result<Segmentation> second = fe.segment(img);
    // These have to be fatal checks, because value() is read from both results below.
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    // Only one entry is expected after two successful runs: segment() is given no progress sink,
    // and the reporting run makes a single call, phase 0 at 1.0.
    EXPECT_EQ(rec.calls, (std::vector<std::pair<uint8_t, float>>{{0, 1.0f}}));
    // The cancelled run and the two successful ones make three; the empty image came before the
    // counter was read.
    EXPECT_EQ(basins_computed_count(), before + 3);  // computed afresh on every call
    ASSERT_EQ(first.value().regions.size(), second.value().regions.size());
    for (size_t i = 0; i < first.value().regions.size(); ++i) {
        EXPECT_EQ(first.value().regions[i].mask, second.value().regions[i].mask);
        EXPECT_EQ(first.value().regions[i].paint, second.value().regions[i].paint);
    }
}

// Kept basins serve any number of segmentations without being recomputed.
TEST(WatershedSegment, BasinsComputedOnceWhenReused) {
    const ImageRecord img = two_areas(8, 8, 4, kLeft, kRight);
    const uint64_t before = basins_computed_count();
    const WatershedBasins b = basins_for(img);
    size_t total = 0;
    // Twelve segmentations share the same basins. Area 40 is larger than either 32-pixel half, so
    // merging by size is exercised too.
    for (uint32_t detail : {0u, 64u, 128u, 255u})
        for (uint64_t area : {0u, 4u, 40u}) total += segment_basins(b, img, detail, area, 16).regions.size();
    EXPECT_GT(total, 0u);
    EXPECT_EQ(basins_computed_count(), before + 1);
}

namespace {

// Straight transcription of merging: the full adjacency list with repeats,
// no deduplication, then the final numbering. Returns the final region of
// every pixel.
std::vector<uint32_t> reference_merge(const std::vector<uint32_t>& label, std::vector<uint64_t> count,
                                      std::vector<ColourSums> sums, uint64_t w, uint64_t h, uint64_t area,
                                      uint8_t ld) {
    const uint64_t n = w * h;
    // Looking only right and down lists each touching pixel pair once. The column test comes
    // first, so p + 1 neither wraps into the next row nor runs past the end.
    std::vector<std::pair<uint32_t, uint32_t>> adj;
    for (uint64_t p = 0; p < n; ++p) {
        if (p % w + 1 < w && label[p + 1] != label[p]) adj.emplace_back(label[p], label[p + 1]);
        if (p / w + 1 < h && label[p + w] != label[p]) adj.emplace_back(label[p], label[p + w]);
    }
    const size_t B = count.size();
    std::vector<uint32_t> parent(B);
    std::iota(parent.begin(), parent.end(), 0u);
    // Follows parents without shortening the path. Links are only ever set from one root to a
    // different root, so no cycle can form.
    auto root = [&](uint32_t x) {
        while (parent[x] != x) x = parent[x];
        return x;
    };
    auto mean = [&](uint32_t r) { return detail::mean_of(sums[r], count[r]); };
    // Both arguments must be distinct roots. The absorbed entry keeps its old count and sums,
    // which does no harm because sizes and means are read through roots only.
    auto merge = [&](uint32_t from, uint32_t into) {
        parent[from] = into;
        count[into] += count[from];
        for (int c = 0; c < 3; ++c) sums[into][c] += sums[from][c];
    };
    // The subtraction is done in signed 64 bits, since the difference of two unsigned channel
    // values would wrap when negative.
    auto l1 = [](MeanColour a, MeanColour b) {
        uint64_t d = 0;
        for (int c = 0; c < 3; ++c) d += static_cast<uint64_t>(std::abs(int64_t{a[c]} - int64_t{b[c]}));
        return d;
    };
    auto cheb = [](MeanColour a, MeanColour b) {
        uint64_t d = 0;
        for (int c = 0; c < 3; ++c)
            d = std::max<uint64_t>(d, static_cast<uint64_t>(std::abs(int64_t{a[c]} - int64_t{b[c]})));
        return d;
    };
    // A basin holds at least one pixel, so with area 0 or 1 none can be too small.
    if (area >= 2) {
        for (;;) {
            // Each sweep first chooses a partner for each small region and merges only afterwards,
            // so the choices rest on the same means whatever the order of the list.
            std::vector<uint64_t> bd(B, UINT64_MAX);
            std::vector<uint32_t> bl(B, UINT32_MAX);
            bool any = false;
            for (auto [a, b] : adj) {
                const uint32_t ra = root(a), rb = root(b);
                if (ra == rb) continue;
                // Set only for a pair with different roots. A single region left over that is
                // still smaller than `area` has no such pair, and the loop ends.
                if (count[ra] < area || count[rb] < area) any = true;
                if (count[ra] < area) {
                    const uint64_t d = l1(mean(ra), mean(rb));
                    // Equal distances go to the smaller root, which makes the choice independent
                    // of the order and the repeats in the list.
                    if (d < bd[ra] || (d == bd[ra] && rb < bl[ra])) bd[ra] = d, bl[ra] = rb;
                }
                if (count[rb] < area) {
                    const uint64_t d = l1(mean(ra), mean(rb));
                    if (d < bd[rb] || (d == bd[rb] && ra < bl[rb])) bd[rb] = d, bl[rb] = ra;
                }
            }
            if (!any) break;
            bool merged = false;
            for (uint32_t r = 0; r < B; ++r) {
                if (bl[r] == UINT32_MAX || parent[r] != r) continue;
                // The chosen partner may have been absorbed earlier in this sweep, so its current
                // root is looked up. If that is r itself, the two chose each other and are already
                // joined. The region's size is not checked again: one that has grown past `area`
                // during the sweep still follows its choice.
                const uint32_t t = root(bl[r]);
                if (t == r) continue;
                merge(r, t);
                merged = true;
            }
            if (!merged) break;
        }
    }
    if (ld != 0 && !adj.empty()) {
        for (;;) {
            std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> cands;
            for (auto [a, b] : adj) {
                const uint32_t ra = root(a), rb = root(b);
                if (ra == rb) continue;
                // Ordering the two roots makes (a, b) and (b, a) the same candidate, so the sort
                // and unique below can drop repeats.
                const uint32_t lo = std::min(ra, rb), hi = std::max(ra, rb);
                const uint64_t d = cheb(mean(lo), mean(hi));
                if (d < ld) cands.emplace_back(d, lo, hi);
            }
            if (cands.empty()) break;
            std::sort(cands.begin(), cands.end());
            cands.erase(std::unique(cands.begin(), cands.end()), cands.end());
            bool merged = false;
            for (auto [d, lo, hi] : cands) {
                const uint32_t r1 = root(lo), r2 = root(hi);
                // Earlier merges in this sweep may have joined the pair or shifted their means, so
                // both are checked again. A pair skipped here is reconsidered in the next sweep if
                // it still qualifies.
                if (r1 == r2 || cheb(mean(r1), mean(r2)) >= ld) continue;
                // The smaller region goes into the larger; with equal counts the root of `hi` goes
                // into the root of `lo`.
                if (count[r1] < count[r2])
                    merge(r1, r2);
                else
                    merge(r2, r1);
                merged = true;
            }
            // Going on only after a merge guarantees an end, since each further sweep starts with
            // fewer roots.
            if (!merged) break;
        }
    }
    std::map<uint32_t, uint32_t> numbering;
    std::vector<uint32_t> out(n);
    for (uint64_t p = 0; p < n; ++p) {
        const uint32_t r = root(label[p]);
        // The size is evaluated before the insertion, so a new root gets the next free number and
        // a known root keeps its own. Regions are thus numbered by first appearance in row order.
        auto it = numbering.try_emplace(r, static_cast<uint32_t>(numbering.size())).first;
        out[p] = it->second;
    }
    return out;
}

}  // namespace

// Merging on deduplicated root pairs gives the same final regions as the
// sweeps over the full adjacency list.
TEST(WatershedSegment, MergingMatchesFullAdjacencySweeps) {
    // The fixed seed repeats the same images and settings in each run, so the round number in a
    // failure message is enough to find the case again.
    Rng rng(99);
    for (int round = 0; round < 80; ++round) {
        const uint64_t w = 2 + rng.next() % 14, h = 1 + rng.next() % 14, n = w * h;
        const ImageRecord img = painted(w, h, [&](uint64_t, uint64_t) {
            // Few distinct channel values are used on purpose, as equal distances then come up
            // often and the tie rules are tested.
            const uint8_t v = static_cast<uint8_t>(rng.next() % 4 * 20);
            return Rgba{v, static_cast<uint8_t>(rng.next() % 3 * 7), static_cast<uint8_t>(v / 2), 255};
        });
        // Needed only to build the working state; the labels being merged are the random ones made
        // below.
        const WatershedBasins basins = basins_for(img);
        // Blobby labels: blocks with random sprinkles, numbered compactly.
        std::vector<uint32_t> raw(n);
        const uint64_t bw = 1 + rng.next() % 4, bh = 1 + rng.next() % 4;
        // Sprinkles use numbers below 50 and blocks start at 1000, so they never collide. With 2 x
        // 3 blocks, pixel (5, 3) gets 2 + 100 * 1 + 1000 = 1102. The same sprinkle number can turn
        // up in several places, so a label need not be connected.
        for (uint64_t p = 0; p < n; ++p)
            raw[p] = rng.next() % 5 == 0 ? static_cast<uint32_t>(rng.next() % 50)
                                         : static_cast<uint32_t>((p % w) / bw + 100 * ((p / w) / bh)) + 1000;
        std::map<uint32_t, uint32_t> compact;
        std::vector<uint32_t> label(n);
        for (uint64_t p = 0; p < n; ++p)
            label[p] = compact.try_emplace(raw[p], static_cast<uint32_t>(compact.size())).first->second;
        std::vector<uint64_t> count(compact.size(), 0);
        std::vector<ColourSums> sums(compact.size(), ColourSums{0, 0, 0});
        for (uint64_t p = 0; p < n; ++p) {
            ++count[label[p]];
            for (int c = 0; c < 3; ++c) sums[label[p]][c] += img.pixels[p * 4 + c];
        }
        const uint64_t areas[] = {0, 2, 3, 5, 12};
        const uint8_t lds[] = {0, 1, 8, 30, 100};
        const uint64_t area = areas[rng.next() % 5];
        const uint8_t ld = lds[rng.next() % 5];

        const std::vector<uint32_t> expected = reference_merge(label, count, sums, w, h, area, ld);
        // The numbering has no gaps, so the highest number plus one is the region count.
        const size_t k = *std::max_element(expected.begin(), expected.end()) + 1;

        detail::GrowWork work{basins, img, w, h, n, label, count, sums, {}};
        const Segmentation seg = detail::merge_and_layer(work, area, ld);
        // Comparing numbers and not just the grouping also checks that the final regions come in
        // order of first appearance.
        ASSERT_EQ(final_partition(seg, k), expected) << "round " << round;
        // With one final region, it doubles as the whole-image region and must not be listed
        // twice.
        if (k == 1) {
            ASSERT_EQ(seg.regions.size(), 1u);
        }
    }
}

// Any image, any settings: the final regions cover every pixel exactly
// once, the first region is the whole image, and the intermediate layers
// stay within 3 x n pixels.
TEST(WatershedSegment, LayersAreWellFormedOnNoisyImages) {
    Rng rng(5);
    for (int round = 0; round < 30; ++round) {
        const uint64_t w = 1 + rng.next() % 20, h = 1 + rng.next() % 20;
        const ImageRecord img = painted(w, h, [&](uint64_t x, uint64_t y) {
            // The base stays below 200, so adding up to 29 of noise cannot overflow the 8-bit
            // channel.
            const uint8_t base = static_cast<uint8_t>((x * 37 + y * 11) % 200);
            return Rgba{static_cast<uint8_t>(base + rng.next() % 30), base, static_cast<uint8_t>(255 - base),
                        255};
        });
        const WatershedBasins basins = basins_for(img);
        const uint32_t detail = static_cast<uint32_t>(rng.next() % 300);
        const uint64_t area = rng.next() % 6;
        const uint8_t ld = static_cast<uint8_t>(rng.next() % 40);
        const Segmentation seg = segment_basins(basins, img, detail, area, ld);
        ASSERT_FALSE(seg.regions.empty());
        EXPECT_EQ(seg.regions[0].pixel_count(), w * h);
        const size_t k = final_count(seg);
        const std::vector<uint32_t> owner = final_partition(seg, k);
        EXPECT_TRUE(std::none_of(owner.begin(), owner.end(), [](uint32_t o) { return o == UINT32_MAX; }));
        uint64_t middle = 0;
        // Writing the bound as i + k avoids an unsigned underflow when the single region is both
        // first and final.
        for (size_t i = 1; i + k < seg.regions.size(); ++i) middle += seg.regions[i].pixel_count();
        EXPECT_LE(middle, 3 * w * h);
    }
}

namespace {

// Working state over given labels, with counts and sums taken from the image.
struct Work {
    // Members are initialised in the order declared, so image and basins must stay ahead of
    // `work`, which is built from them. The basins stay empty, as the tests using this supply the
    // labels themselves.
    ImageRecord image;
    WatershedBasins basins;
    detail::GrowWork work;

    Work(ImageRecord img, std::vector<uint32_t> labels)
        : image(std::move(img)),
          basins(),
          work{basins, image, image.width, image.height, image.width * image.height, {}, {}, {}, {}} {
        work.label = std::move(labels);
        // Labels must not be empty and should run from 0 without gaps; a skipped number would
        // leave a basin with no pixels.
        const uint32_t b = *std::max_element(work.label.begin(), work.label.end()) + 1;
        work.count.assign(b, 0);
        work.sums.assign(b, ColourSums{0, 0, 0});
        for (uint64_t p = 0; p < work.n; ++p) {
            ++work.count[work.label[p]];
            for (int c = 0; c < 3; ++c) work.sums[work.label[p]][c] += image.pixels[p * 4 + c];
        }
    }
};

ImageRecord grey_row(std::vector<uint8_t> greys) {
    return painted(greys.size(), 1, [&](uint64_t x, uint64_t) {
        return Rgba{greys[x], greys[x], greys[x], 255};
    });
}

}  // namespace

// Both pixels of a two-pixel basin want to leave in one pass: the first
// move goes through, the second would empty the basin and is dropped.
TEST(WatershedSegment, RefinementNeverEmptiesABasin) {
    // The means start at 0, 100 and 200. Pixel 2 (40) is 40 from basin 0 against 60 from its own,
    // and pixel 3 (160) is likewise nearer to basin 2, so both ask to leave basin 1.
    Work w(grey_row({0, 0, 40, 160, 200, 200}), {0, 0, 1, 1, 2, 2});
    const std::vector<uint32_t> touched = detail::refine_boundaries(w.work);
    EXPECT_EQ(w.work.label, (std::vector<uint32_t>{0, 0, 0, 1, 2, 2}));
    EXPECT_EQ(w.work.count, (std::vector<uint64_t>{3, 1, 2}));
    EXPECT_EQ(w.work.sums[0], (ColourSums{40, 40, 40}));
    EXPECT_EQ(w.work.sums[1], (ColourSums{160, 160, 160}));
    // Neither order nor repeats in the returned list matter, so a sorted copy without duplicates
    // is compared. It holds the pixels that bordered another basin at the start.
    std::vector<uint32_t> t = touched;
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
    EXPECT_EQ(t, (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A detached piece of basin 0 inside basin 1, touching basin 2 too.
TEST(WatershedSegment, FragmentAbsorptionCases) {
    const std::vector<uint32_t> labels = {0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 2,
                                          0, 0, 1, 1, 1, 2, 0, 0, 1, 1, 1, 2};
    auto image_with = [&](Rgba piece, Rgba basin2) {
        return painted(6, 4, [&](uint64_t x, uint64_t y) {
            const uint64_t p = y * 6 + x;
            if (p == 9 || p == 10) return piece;
            return labels[p] == 0 ? Rgba{255, 0, 0, 255} : labels[p] == 1 ? Rgba{0, 250, 0, 255} : basin2;
        });
    };
    {  // Closest mean wins.
        Work w(image_with({0, 0, 250, 255}, {0, 0, 255, 255}), labels);
        // Pixels 9 and 10 form the piece, and one of them as a seed is enough to find both. The
        // piece is 5 away from basin 2 and 500 from basin 1. Its count and sums move along: basin
        // 0 drops from 10 pixels to 8 and basin 2 grows from 3 to 5.
        detail::absorb_fragments(w.work, {9});
        EXPECT_EQ(w.work.label[9], 2u);
        EXPECT_EQ(w.work.label[10], 2u);
        EXPECT_EQ(w.work.count, (std::vector<uint64_t>{8, 11, 5}));
        EXPECT_EQ(w.work.sums[2], (ColourSums{0, 0, 3 * 255 + 2 * 250}));
    }
    {  // Equal distances: the smaller label.
        Work w(image_with({0, 125, 125, 255}, {0, 0, 250, 255}), labels);
        // Both candidates are 125 + 125 = 250 away. The seeds are repeated and out of order to
        // show that this does not change the result.
        detail::absorb_fragments(w.work, {10, 9, 10});
        EXPECT_EQ(w.work.label[9], 1u);
        EXPECT_EQ(w.work.label[10], 1u);
    }
    {  // The whole basin is no fragment.
        std::vector<uint32_t> only = labels;
        // Relabelling the rest of basin 0 leaves pixels 9 and 10 as its only members, so absorbing
        // them would make the basin vanish.
        for (uint32_t& l : only) l = l == 0 ? 1 : l;
        only[9] = only[10] = 0;
        Work w(image_with({0, 0, 250, 255}, {0, 0, 255, 255}), only);
        detail::absorb_fragments(w.work, {9});
        EXPECT_EQ(w.work.label[9], 0u);
    }
}

TEST(WatershedSegment, PiecesOfSeventeenPixelsStay) {
    // Basin 0: column 0 plus a detached run of 16 or 17 pixels in row 2.
    for (uint64_t run : {16u, 17u}) {
        // The three extra columns are column 0, a gap of basin 1 beside it, and one of basin 1 at
        // the right edge, so the run touches no other part of its basin. Column 0 also ensures
        // that the run is not the whole basin.
        const uint64_t w = run + 3, h = 4;
        std::vector<uint32_t> labels(w * h, 1);
        for (uint64_t y = 0; y < h; ++y) labels[y * w] = 0;
        for (uint64_t x = 2; x < 2 + run; ++x) labels[2 * w + x] = 0;
        Work work(filled(w, h, {9, 9, 9, 255}), labels);
        detail::absorb_fragments(work.work, {static_cast<uint32_t>(2 * w + 2)});
        EXPECT_EQ(work.work.label[2 * w + 2], run <= 16 ? 1u : 0u) << run;
    }
}
