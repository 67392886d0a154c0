/*
 * Checks how a painted segmentation becomes a mosaic, a label map holding one label per pixel and
 * one paint per label, together with a gradient table. The tests draw regions as rows of letters,
 * pass them through the build and print the label map back as letters, so input and result can be
 * compared by eye. Threshold merging, the colour cap, band cleaning and gradient fitting are
 * switched on separately to keep their effects apart. The last test runs the same build through
 * CapPass, which stores the result on the segmentation itself.
 */
#include "mosaic/mosaic_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colorfit/cap/cap_pass.h"
#include "ir_print.h"
#include "label_fixture.h"

using namespace shapewell;
using fixture::label_rows;
using mosaic::MosaicSettings;
using Rows = std::vector<std::string>;

namespace {

// Region i covers the pixels marked 'a' + i; regions are painted in order,
// so a pixel can only show one of them, but an uppercase letter marks a
// pixel that region i also covers underneath the next one.
Segmentation segmentation(const Rows& rows, const std::vector<Paint>& paints) {
    Segmentation s;
    s.height = static_cast<uint32_t>(rows.size());
    // The width comes from the first row, so rows must not be empty and the other rows must be at
    // least as long.
    s.width = static_cast<uint32_t>(rows[0].size());
    for (size_t i = 0; i < paints.size(); ++i) {
        Region r;
        // The mask spans the whole image, so mask and image coordinates agree and no region origin
        // has to be set. A paint whose letter is absent from the rows still yields a region, with
        // an empty mask.
        r.mask = chromafold::BinaryImage(s.width, s.height);
        r.paint = paints[i];
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                if (rows[y][x] == char('a' + i)) r.mask.set(x, y);
        s.regions.push_back(std::move(r));
    }
    return s;
}

Paint solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Paint::solid({r, g, b, a});
}

mosaic::MosaicRegions build(const Segmentation& s, int32_t threshold, MosaicSettings settings = {}) {
    // Passing nullopt for the gradient settings leaves fitting out, so results depend on the
    // threshold and the mosaic settings alone.
    return mosaic::build_regions(s, threshold, std::nullopt, settings);
}

// Pixels that no region covers print as '.', and they need no entry in the paint list.
TEST(BuildRegions, NoRegionsGivesAnEmptyMap) {
    const mosaic::MosaicRegions r = build(segmentation({"...", "..."}, {}), 10);
    EXPECT_EQ(label_rows(r.label_map), (Rows{"...", "..."}));
    EXPECT_TRUE(r.label_map.paints.empty());
    EXPECT_TRUE(r.gradients.empty());
}

// A threshold of 100 would allow merging, yet the lone region keeps its gradient and its alpha of
// 200. With two regions the same kind of paint is flattened, as PaintsBecomeOpaqueSolids shows.
TEST(BuildRegions, SingleRegionKeepsItsPaint) {
    const Paint g = Paint::gradient(0, {1, 2, 3, 200});
    Segmentation s = segmentation({"aa", "a."}, {g});
    s.gradients.push_back(Gradient::radial({{0.0, {0, 0, 0, 255}}, {1.0, {9, 9, 9, 255}}}, 1, 1, 2));
    const mosaic::MosaicRegions r = build(s, 100);
    ASSERT_EQ(r.label_map.paints.size(), 1u);
    EXPECT_EQ(r.label_map.paints[0], g);
    EXPECT_EQ(r.gradients, s.gradients);
}

// The threshold is inclusive, and a negative one turns merging off. Expected letters follow the
// order in which labels first appear, reading from the top left, and expected_paints is indexed by
// that new label, not by the input region.
struct MergeCase {
    const char* name;
    Rows rows;
    std::vector<Paint> paints;
    int32_t threshold;
    Rows expected;
    std::vector<Paint> expected_paints;
};

class ColourMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(ColourMerge, MergesAndRelabels) {
    const MergeCase& c = GetParam();
    const mosaic::MosaicRegions r = build(segmentation(c.rows, c.paints), c.threshold);
    EXPECT_EQ(label_rows(r.label_map), c.expected);
    EXPECT_EQ(r.label_map.paints, c.expected_paints);
}

// Means are truncated per channel: in the first case 23 / 2, 22 / 2 and 21 / 2 give (11, 11, 10).
// In HiddenRegionDisappears no pixel shows b, so its paint drops out; c owns the first pixel and
// becomes label a, which also swaps the order of the paints. A diagonal contact is not an edge, so
// equal colours stay apart there even at threshold 255. With -1 the paints keep their alpha of 9,
// whereas threshold 0 makes them opaque even when nothing joins.
INSTANTIATE_TEST_SUITE_P(Cases, ColourMerge,
                         ::testing::Values(
                             // Distance |dR| + |dG| + |dB| = 3 + 2 + 1 = 6.
                             MergeCase{"DistanceEqualToThresholdMerges",
                                       {"ab"},
                                       {solid(10, 10, 10), solid(13, 12, 11)},
                                       6,
                                       {"aa"},
                                       {solid(11, 11, 10)}},
                             MergeCase{"DistanceAboveThresholdStays",
                                       {"ab"},
                                       {solid(10, 10, 10), solid(13, 12, 11)},
                                       5,
                                       {"ab"},
                                       {solid(10, 10, 10), solid(13, 12, 11)}},
                             MergeCase{"ZeroMergesEqualMeansOnly",
                                       {"abc"},
                                       {solid(5, 5, 5), solid(5, 5, 5), solid(5, 5, 6)},
                                       0,
                                       {"aab"},
                                       {solid(5, 5, 5), solid(5, 5, 6)}},
                             // Merging always ends in opaque solids, even with nothing joined.
                             MergeCase{"PaintsBecomeOpaqueSolids",
                                       {"ab"},
                                       {solid(1, 2, 3, 7), Paint::gradient(0, {50, 60, 70, 128})},
                                       0,
                                       {"ab"},
                                       {solid(1, 2, 3), solid(50, 60, 70)}},
                             MergeCase{"DiagonalNeighboursNeverMerge",
                                       {"a.", ".b"},
                                       {solid(9, 9, 9), solid(9, 9, 9)},
                                       255,
                                       {"a.", ".b"},
                                       {solid(9, 9, 9), solid(9, 9, 9)}},
                             // Region b is painted over entirely; c is renumbered by its first pixel.
                             MergeCase{"HiddenRegionDisappears",
                                       {"cca", "aaa"},
                                       {solid(0, 0, 0), solid(1, 1, 1), solid(200, 0, 0)},
                                       0,
                                       {"aab", "bbb"},
                                       {solid(200, 0, 0), solid(0, 0, 0)}},
                             // Weighted by visible pixels: (3 x 0 + 1 x 40) / 4 = 10.
                             MergeCase{"MeanIsPixelWeighted",
                                       {"aaab"},
                                       {solid(0, 0, 0), solid(40, 40, 40)},
                                       120,
                                       {"aaaa"},
                                       {solid(10, 10, 10)}},
                             MergeCase{"NegativeThresholdSkipsTheMerge",
                                       {"ab"},
                                       {solid(1, 1, 1, 9), solid(1, 1, 1, 9)},
                                       -1,
                                       {"ab"},
                                       {solid(1, 1, 1, 9), solid(1, 1, 1, 9)}}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                             // The name becomes part of the test name, where gtest accepts no
                             // spaces and no duplicates, so the cases are named in one word.
                             return std::string(info.param.name);
                         });

TEST(BuildRegions, MergePassesRepeatUntilNothingJoins) {
    // b-c are closest (2) and merge first to (10, 0, 0) -> then a (5 away) joins.
    const mosaic::MosaicRegions r =
        build(segmentation({"abc"}, {solid(15, 0, 0), solid(9, 0, 0), solid(11, 0, 0)}), 5);
    // At the start a and b differ by 6, above the limit of 5, so comparing the original colours
    // once would leave a on its own. It joins because the mean of b and c is compared afresh.
    EXPECT_EQ(label_rows(r.label_map), (Rows{"aaa"}));
}

TEST(BuildRegions, ColourCapJoinsNeighboursQuantizedAlike) {
    MosaicSettings settings;
    // One colour forces the three paints to the same value. The threshold of -1 rules out a merge
    // by distance, so the join must come from the cap. Which colour survives is left open; the
    // test asks just for a single paint.
    settings.max_colors = 1;
    const mosaic::MosaicRegions r = build(
        segmentation({"ab", "cb"}, {solid(200, 0, 0), solid(0, 0, 200), solid(0, 200, 0)}), -1, settings);
    EXPECT_EQ(label_rows(r.label_map), (Rows{"aa", "aa"}));
    ASSERT_EQ(r.label_map.paints.size(), 1u);
}

TEST(BuildRegions, ColourCapNeverJoinsGradientAndSolid) {
    MosaicSettings settings;
    // Four colours leave room for the single colour in use, so quantizing has no reason to alter
    // it. The two paints share the same fallback colour, which shows that the kind of paint is
    // compared as well as the colour.
    settings.max_colors = 4;
    const Rgba c{50, 50, 50, 255};
    const mosaic::MosaicRegions r =
        build(segmentation({"ab"}, {Paint::gradient(0, c), Paint::solid(c)}), -1, settings);
    EXPECT_EQ(label_rows(r.label_map), (Rows{"ab"}));
    EXPECT_TRUE(r.label_map.paints[0].is_gradient());
}

TEST(BuildRegions, CleansBandsWhenAsked) {
    MosaicSettings settings;
    const Rows rows{"aaaaa", "aaaaa", "aabaa", "aaaaa", "aaaaa"};
    const std::vector<Paint> paints{solid(0, 0, 0), solid(255, 255, 255)};
    // With the default settings the one-pixel island survives, which proves that the flag below is
    // what removes it.
    EXPECT_EQ(label_rows(build(segmentation(rows, paints), -1, settings).label_map), rows);
    settings.clean_bands = true;
    EXPECT_EQ(label_rows(build(segmentation(rows, paints), -1, settings).label_map),
              (Rows{"aaaaa", "aaaaa", "aaaaa", "aaaaa", "aaaaa"}));
}

TEST(BuildRegions, FitsGradientsOnlyWithAnImageOfTheMapSize) {
    // A horizontal ramp: one region whose colours a linear gradient explains.
    const uint32_t w = 24, h = 12;
    Rows rows(h, std::string(w, 'a'));
    Segmentation s = segmentation(rows, {solid(128, 128, 128)});
    auto image = std::make_shared<ImageRecord>();
    image->width = w;
    image->height = h;
    // The grey value is x * 10 and reaches 23 * 10 = 230 at the right edge, so it does not wrap in
    // a uint8_t and the ramp stays linear.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint8_t v : {uint8_t(x * 10), uint8_t(x * 10), uint8_t(x * 10), uint8_t(255)})
                image->pixels.push_back(v);
    s.image = image;
    // An entry is already in the table, so a fitted gradient has to be appended and the paint must
    // point at index 1. Restarting at 0 would make the region use this unrelated gradient.
    s.gradients.push_back(Gradient::linear({{0, {1, 1, 1, 255}}, {1, {2, 2, 2, 255}}}, 0, 0, 1, 0));

    colorfit::GradientSettings gs;
    const mosaic::MosaicRegions r = mosaic::build_regions(s, -1, gs, MosaicSettings{});
    ASSERT_EQ(r.gradients.size(), 2u);  // the segmentation's, then the fitted one
    EXPECT_EQ(r.gradients[0], s.gradients[0]);
    ASSERT_TRUE(r.label_map.paints[0].is_gradient());
    EXPECT_EQ(r.label_map.paints[0].index, 1u);

    // The record is copied first because s.image still shares the original.
    auto small = std::make_shared<ImageRecord>(*image);
    small->width = 4;
    small->height = 4;
    // Four by four pixels of four channels make 64 bytes, so the small record is consistent in
    // itself and differs from the 24 x 12 map in size alone.
    small->pixels.resize(4 * 4 * 4);
    s.image = small;
    const mosaic::MosaicRegions none = mosaic::build_regions(s, -1, gs, MosaicSettings{});
    // No fit takes place: the table keeps its single entry and the region its solid paint.
    EXPECT_EQ(none.gradients.size(), 1u);
    EXPECT_TRUE(none.label_map.paints[0].is_solid());
}

TEST(CapPass, StoresASharedMosaicAndLeavesRegionsAlone) {
    MosaicSettings settings;
    // The two reds are 10 apart, well within 255, so the mosaic has one label while the
    // segmentation still lists two regions.
    settings.merge_threshold = 255;
    colorfit::cap::CapPass pass(settings);
    Segmentation s = segmentation({"ab"}, {solid(10, 0, 0), solid(20, 0, 0)});
    const Segmentation before = s.clone();
    pass.apply(s);
    ASSERT_TRUE(s.mosaic);
    EXPECT_EQ(label_rows(s.mosaic->label_map), (Rows{"aa"}));
    ASSERT_EQ(s.regions.size(), 2u);
    EXPECT_EQ(s.regions[1].paint, before.regions[1].paint);

    // Holding this pointer keeps the first mosaic alive, so the second cannot land at the same
    // address and the inequality below is meaningful.
    const auto first = s.mosaic;
    pass.apply(s);
    EXPECT_NE(s.mosaic, first);  // replaced, never written
    EXPECT_EQ(label_rows(first->label_map), (Rows{"aa"}));
    EXPECT_EQ(pass.info().kind, "CapPass");
    EXPECT_EQ(pass.info().params, mosaic::stage_params(settings));
}

}  // namespace
