/*
 * Checks how a palette is cut from weighted colours and how region paints are then mapped onto it.
 * The tests climb in layers: conversion to Oklab, nearest-colour lookup, the median-cut palette,
 * then the two passes that rewrite a segmentation's paints in place. block and five_colours build
 * small segmentations whose masks are filled rectangles, so pixel weights can be worked out by
 * hand, and distinct_paints counts the paints left after a pass.
 */
#include "colorfit/quantize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

using namespace shapewell;
using namespace shapewell::colorfit::quantize;

namespace {

// Fills the whole w by 4 mask, so the region has 4 * w pixels; w = 0 leaves an empty mask, which
// the weighting test relies on.
Region block(int x, int w, Paint paint) {
    Region r;
    r.origin_x = x;
    r.mask = chromafold::BinaryImage(uint64_t(w), 4);
    for (int yy = 0; yy < 4; ++yy)
        for (int xx = 0; xx < w; ++xx) r.mask.set(uint64_t(xx), uint64_t(yy));
    r.paint = paint;
    return r;
}

// Places the blocks side by side at x = 0, 3, 6, 9 and 12, giving a 15 by 4 segmentation with 12
// pixels per region. The two reds must stay at indexes 0 and 1, because a test compares those two
// by position.
Segmentation five_colours() {
    Segmentation s;
    const Rgba colours[] = {
        {250, 10, 10, 255}, {240, 30, 20, 255}, {10, 20, 240, 255}, {30, 30, 200, 255}, {20, 240, 20, 255}};
    int x = 0;
    for (const Rgba& c : colours) {
        s.regions.push_back(block(x, 3, Paint::solid(c)));
        x += 3;
    }
    s.width = uint32_t(x);
    s.height = 4;
    return s;
}

size_t distinct_paints(const Segmentation& s) {
    std::set<std::tuple<int, int, int, int, int>> seen;
    for (const Region& r : s.regions) {
        const Rgba c = r.paint.representative();
        // The kind is part of the tuple, so a gradient and a solid paint with the same
        // representative colour count as two.
        seen.insert({int(r.paint.kind), c.r, c.g, c.b, c.a});
    }
    return seen.size();
}

}  // namespace

TEST(Quantize, OklabOfBlackAndWhite) {
    // Alpha is 0 here yet full lightness is expected, so alpha must not scale the result.
    const Oklab w = srgb_to_oklab({255, 255, 255, 0});
    EXPECT_NEAR(w.L, 1.0, 1e-4);
    EXPECT_NEAR(w.a, 0.0, 1e-4);
    EXPECT_NEAR(w.b, 0.0, 1e-4);
    const Oklab k = srgb_to_oklab({0, 0, 0, 255});
    EXPECT_EQ(k.L, 0.0);
    // Red sits at positive a.
    EXPECT_GT(srgb_to_oklab({255, 0, 0, 255}).a, 0.2);
}

TEST(Quantize, NearestColourEarlierCandidateWinsTies) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // Red is listed twice and is nearest to the query: index 0 must win over 2 here, and 1 over 2
    // in the next list.
    EXPECT_EQ(NearestColor(std::vector<Rgba>{red, blue, red}).index_of({250, 5, 5, 255}), 0u);
    EXPECT_EQ(NearestColor(std::vector<Rgba>{blue, red, red}).index_of({250, 5, 5, 255}), 1u);
    // Equal distances on both sides of the query: the first listed wins.
    const Rgba g1{100, 100, 100, 255}, g2{100, 100, 100, 0};
    // The two greys differ in alpha alone, so they tie, and g2 comes back with its own alpha of 0
    // even though g1 matches the query exactly.
    EXPECT_EQ(NearestColor(std::vector<Rgba>{g2, g1}).nearest({100, 100, 100, 255}), g2);
    EXPECT_THROW(NearestColor(std::vector<Rgba>{}).index_of(red), std::logic_error);
}

TEST(Quantize, MedianCutTable) {
    struct Case {
        const char* name;
        std::vector<WeightedColor> entries;
        uint64_t max_colors;
        std::vector<Rgba> palette;
    };
    // A box is sorted along its widest channel and cut where the running weight reaches half.
    // Weights 1, 1 and 10 total 12, so the half of 6 is reached at the third entry: the first two
    // average to red 50 and the third stays alone at 200. Palette colours are weighted means with
    // alpha set to 255.
    const Case cases[] = {
        {"max 1: weighted mean", {{1, {0, 0, 0, 9}}, {3, {100, 40, 8, 9}}}, 1, {{75, 30, 6, 255}}},
        {"max 0 behaves as 1", {{1, {0, 0, 0, 9}}, {1, {100, 40, 8, 9}}}, 0, {{50, 20, 4, 255}}},
        {"equal weights split between",
         {{5, {10, 0, 0, 1}}, {5, {200, 0, 0, 1}}},
         2,
         {{10, 0, 0, 255}, {200, 0, 0, 255}}},
        {"weighted split: half reached at the third",
         {{1, {0, 0, 0, 255}}, {1, {100, 0, 0, 255}}, {10, {200, 0, 0, 255}}},
         2,
         {{50, 0, 0, 255}, {200, 0, 0, 255}}},
        {"more colours than entries",
         {{1, {4, 5, 6, 0}}, {1, {1, 2, 3, 0}}},
         10,
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"sorted along blue, the widest channel",
         {{1, {0, 0, 200, 255}}, {1, {10, 0, 0, 255}}, {1, {20, 0, 100, 255}}},
         2,
         {{10, 0, 0, 255}, {10, 0, 150, 255}}},
        {"one-colour box waits for wider boxes",
         {{1, {0, 0, 0, 255}}, {1, {0, 0, 0, 255}}, {1, {100, 0, 0, 255}}, {1, {200, 0, 0, 255}}},
         3,
         {{0, 0, 0, 255}, {100, 0, 0, 255}, {200, 0, 0, 255}}},
        {"one-colour box split last, moved-in box first",
         {{1, {0, 0, 0, 255}}, {1, {0, 0, 0, 255}}, {1, {100, 0, 0, 255}}, {1, {200, 0, 0, 255}}},
         4,
         {{200, 0, 0, 255}, {100, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}},
        {"zero weight gives black", {{0, {90, 90, 90, 255}}}, 1, {{0, 0, 0, 255}}},
        {"empty input", {}, 4, {{0, 0, 0, 255}}},
    };
    // Palette order counts, because the vectors are compared element by element. In the row with a
    // limit of 4 the boxes are {0, 0}, {100}, {200} before the last cut; {200} moves into the
    // freed first slot and the two halves go to the end, giving 200, 100, 0, 0.
    for (const Case& c : cases) EXPECT_EQ(quantize_colors(c.entries, c.max_colors), c.palette) << c.name;
}

TEST(Quantize, TiesInRangeAndScoreFavourRedAndTheLastBox) {
    // Red and green ranges equal: split along red, so the halves differ in red.
    const auto p = quantize_colors({{1, {0, 50, 0, 255}}, {1, {50, 0, 0, 255}}}, 2);
    // A cut along green would put the entry with red 50 first.
    EXPECT_EQ(p, (std::vector<Rgba>{{0, 50, 0, 255}, {50, 0, 0, 255}}));

    // After the first split both boxes score 10; the later box (upper) splits.
    const auto q = quantize_colors(
        {{1, {0, 0, 0, 255}}, {1, {10, 0, 0, 255}}, {1, {100, 0, 0, 255}}, {1, {110, 0, 0, 255}}}, 3);
    ASSERT_EQ(q.size(), 3u);
    // Red 5 is the mean of the uncut box {0, 10}, which shows that {100, 110} was the one split.
    EXPECT_EQ(q[0], (Rgba{5, 0, 0, 255}));
}

TEST(Quantize, TwoColoursOnFiveColourSegmentation) {
    // Puts both passes through the same checks, each on a fresh segmentation because apply changes
    // the paints in place.
    for (int which = 0; which < 2; ++which) {
        Segmentation s = five_colours();
        if (which == 0)
            QuantizeRegionsPass(2).apply(s);
        else
            QuantizePixelsPass(2).apply(s);
        EXPECT_LE(distinct_paints(s), 2u) << which;
        EXPECT_EQ(s.regions.size(), 5u);
        for (const Region& r : s.regions) EXPECT_EQ(r.paint.color.a, 255);
        // The two reds stay together.
        EXPECT_EQ(s.regions[0].paint, s.regions[1].paint);
    }
}

TEST(Quantize, ZeroMaxColoursOrNoRegionsDoesNothing) {
    Segmentation s = five_colours();
    const Segmentation before = s.clone();
    // A limit of 0 switches the passes off, unlike quantize_colors, where 0 acts as 1.
    QuantizeRegionsPass(0).apply(s);
    QuantizePixelsPass(0).apply(s);
    for (size_t i = 0; i < s.regions.size(); ++i) EXPECT_EQ(s.regions[i].paint, before.regions[i].paint);
    Segmentation empty;
    QuantizePixelsPass(3).apply(empty);
    EXPECT_TRUE(empty.regions.empty());
}

TEST(Quantize, EnoughColoursKeepsEveryColourButMakesItOpaque) {
    Segmentation s = five_colours();
    // Region 2 starts translucent, so the pass has to return {10, 20, 240} with alpha raised from
    // 40 to 255.
    s.regions[2].paint.color.a = 40;
    const Segmentation before = s.clone();
    QuantizeRegionsPass(5).apply(s);
    for (size_t i = 0; i < s.regions.size(); ++i) {
        Rgba want = before.regions[i].paint.color;
        want.a = 255;
        EXPECT_EQ(s.regions[i].paint.color, want) << i;
    }
}

TEST(Quantize, AlphaTakesNoPart) {
    Segmentation s;
    // The first two paints differ in alpha alone, so with a limit of 2 they must share one palette
    // entry and come out as exactly {10, 20, 30, 255}.
    s.regions = {block(0, 2, Paint::solid({10, 20, 30, 255})), block(2, 2, Paint::solid({10, 20, 30, 0})),
                 block(4, 2, Paint::solid({200, 20, 30, 255}))};
    QuantizeRegionsPass(2).apply(s);
    EXPECT_EQ(s.regions[0].paint, s.regions[1].paint);
    EXPECT_EQ(s.regions[1].paint.color, (Rgba{10, 20, 30, 255}));
}

TEST(Quantize, GradientRegionsTable) {
    const Paint grad = Paint::gradient(3, {120, 0, 0, 255});
    auto make = [&] {
        Segmentation s;
        s.regions = {block(0, 2, grad), block(2, 2, Paint::gradient(4, {0, 0, 120, 200}))};
        return s;
    };
    Segmentation regions = make();
    // The regions pass leaves gradient paints as gradients, even with a limit of 1.
    QuantizeRegionsPass(1).apply(regions);
    EXPECT_EQ(regions.regions[0].paint, grad);
    EXPECT_TRUE(regions.regions[1].paint.is_gradient());

    Segmentation pixels = make();
    // The pixels pass replaces gradients with solid paint, working from their representative
    // colours. Both blocks have 8 pixels and so equal weights, which makes the single palette
    // colour the plain mean: red 120 / 2 = 60 and blue 120 / 2 = 60.
    QuantizePixelsPass(1).apply(pixels);
    for (const Region& r : pixels.regions) EXPECT_EQ(r.paint, Paint::solid({60, 0, 60, 255}));
}

TEST(Quantize, RegionColorsUseOnlyWeightedPaintsForThePalette) {
    // The second paint has no weight: it does not feed the palette but is
    // still mapped onto it. An empty mask still weighs 1.
    std::vector<Paint> paints{Paint::solid({0, 0, 0, 255}), Paint::solid({250, 250, 250, 255})};
    // The list is shorter than the paints: the near-white paint lies past its end, so the palette
    // holds just black and that paint becomes black too.
    const std::vector<uint64_t> weights{0};
    quantize_region_colors(paints, weights, 4);
    EXPECT_EQ(paints[0].color, (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(paints[1].color, (Rgba{0, 0, 0, 255}));

    Segmentation s;
    s.regions = {block(0, 0, Paint::solid({0, 0, 0, 255})), block(0, 1, Paint::solid({90, 0, 0, 255}))};
    QuantizePixelsPass(1).apply(s);
    // Weights 1 (empty mask) and 5 (4 pixels + 1): mean red = 450 / 6.
    EXPECT_EQ(s.regions[0].paint.color, (Rgba{75, 0, 0, 255}));
}

TEST(Quantize, InfoCarriesMaxColors) {
    EXPECT_EQ(QuantizeRegionsPass(8).info(), (StageInfo{"QuantizeRegionsPass", {8}}));
    EXPECT_EQ(QuantizePixelsPass(3).info(), (StageInfo{"QuantizePixelsPass", {3}}));
}
