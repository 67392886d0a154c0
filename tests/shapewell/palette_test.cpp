/*
 * Checks two passes over the region list: PalettePass replaces paints by colours of a fixed
 * palette, and MergePass joins runs of consecutive regions whose paints are equal. They work as a
 * pair, because mapping to few colours is what creates the equal neighbours that merging then
 * joins. Masks are written and read back as rows of '#' and '.', relative to the origin of the
 * region.
 */
#include "colorfit/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace shapewell;
using namespace shapewell::colorfit::palette;

namespace {

const Rgba kRed{250, 0, 0, 255}, kBlue{0, 0, 250, 255};

// A w x h block at (x, y) with the listed mask pixels set ("#" set, "." clear).
Region shape(int x, int y, std::vector<std::string> rows, Paint paint) {
    Region r;
    r.origin_x = x;
    r.origin_y = y;
    // The width is taken from the first row, so no row may be longer. An empty list gives a 0 x 0
    // mask without touching rows[0].
    r.mask = chromafold::BinaryImage(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (size_t yy = 0; yy < rows.size(); ++yy)
        for (size_t xx = 0; xx < rows[yy].size(); ++xx)
            if (rows[yy][xx] == '#') r.mask.set(xx, yy);
    r.paint = paint;
    return r;
}

// The rows are relative to the mask, so a test that cares about position has to check the origin
// as well.
std::vector<std::string> rows_of(const Region& r) {
    std::vector<std::string> out;
    for (uint64_t y = 0; y < r.mask.height(); ++y) {
        std::string row;
        for (uint64_t x = 0; x < r.mask.width(); ++x) row += r.mask.get(int64_t(x), int64_t(y)) ? '#' : '.';
        out.push_back(row);
    }
    return out;
}

}  // namespace

TEST(PalettePass, MapsEveryRegionToItsNearestPaletteColour) {
    Segmentation s;
    s.regions = {shape(0, 0, {"#"}, Paint::solid({200, 30, 30, 100})),
                 shape(1, 0, {"#"}, Paint::solid({20, 20, 180, 255})),
                 shape(2, 0, {"#"}, Paint::gradient(0, {240, 10, 0, 255}))};
    // The first paint differs from the palette's red by (55, 30, 30) and from its blue by (200,
    // 30, 220). The segmentation has no gradient table, so the third region can be matched by its
    // fallback colour alone.
    PalettePass({kBlue, {255, 0, 0, 128}}).apply(s);
    EXPECT_EQ(s.regions[0].paint, Paint::solid({255, 0, 0, 128}));  // all four channels from the palette
    EXPECT_EQ(s.regions[1].paint, Paint::solid(kBlue));
    EXPECT_EQ(s.regions[2].paint, Paint::solid({255, 0, 0, 128}));  // gradient replaced
}

TEST(PalettePass, EmptyPaletteChangesNothing) {
    Segmentation s;
    s.regions = {shape(0, 0, {"#"}, Paint::gradient(2, kRed)), shape(1, 0, {"#"}, Paint::solid(kBlue))};
    // With nothing to map to, even gradients stay as they are instead of being flattened.
    PalettePass({}).apply(s);
    EXPECT_EQ(s.regions[0].paint, Paint::gradient(2, kRed));
    EXPECT_EQ(s.regions[1].paint, Paint::solid(kBlue));
}

TEST(PalettePass, OneColourThenMergeJoinsEverything) {
    Segmentation s;
    s.regions = {shape(0, 0, {"#"}, Paint::solid(kRed)), shape(2, 0, {"#"}, Paint::solid(kBlue)),
                 shape(0, 1, {"##"}, Paint::solid({1, 2, 3, 255}))};
    PalettePass({{9, 9, 9, 255}}).apply(s);
    MergePass().apply(s);
    ASSERT_EQ(s.regions.size(), 1u);
    EXPECT_EQ(s.regions[0].paint, Paint::solid({9, 9, 9, 255}));
    // The first two regions do not touch, but they are neighbours in the list and so are joined.
    // Row 0 holds x = 0 and 2, row 1 holds x = 0 and 1.
    EXPECT_EQ(rows_of(s.regions[0]), (std::vector<std::string>{"#.#", "##."}));
}

TEST(MergePass, OnlyListNeighboursOfEqualPaintAreJoined) {
    struct Case {
        const char* name;
        std::vector<Region> regions;
        size_t count;
    };
    // The two reds around the blue stay apart because joining them would move one past the blue in
    // the list. Paints must match in full: an alpha of 254 against 255, another gradient index, or
    // a solid against a gradient with the same fallback colour each prevent the join.
    const Case cases[] = {
        {"red blue red",
         {shape(0, 0, {"#"}, Paint::solid(kRed)), shape(1, 0, {"#"}, Paint::solid(kBlue)),
          shape(2, 0, {"#"}, Paint::solid(kRed))},
         3},
        {"red red blue",
         {shape(0, 0, {"#"}, Paint::solid(kRed)), shape(2, 0, {"#"}, Paint::solid(kRed)),
          shape(1, 0, {"#"}, Paint::solid(kBlue))},
         2},
        {"alpha differs",
         {shape(0, 0, {"#"}, Paint::solid(kRed)), shape(1, 0, {"#"}, Paint::solid({250, 0, 0, 254}))},
         2},
        {"equal gradients",
         {shape(0, 0, {"#"}, Paint::gradient(1, kRed)), shape(1, 0, {"#"}, Paint::gradient(1, kRed))},
         1},
        {"gradient index differs",
         {shape(0, 0, {"#"}, Paint::gradient(1, kRed)), shape(1, 0, {"#"}, Paint::gradient(2, kRed))},
         2},
        {"solid vs gradient fallback",
         {shape(0, 0, {"#"}, Paint::solid(kRed)), shape(1, 0, {"#"}, Paint::gradient(0, kRed))},
         2},
        {"single", {shape(0, 0, {"#"}, Paint::solid(kRed))}, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        Segmentation s;
        s.regions = c.regions;
        MergePass().apply(s);
        EXPECT_EQ(s.regions.size(), c.count) << c.name;
    }
}

TEST(MergePass, JoinedRegionCoversTheUnionOfItsRun) {
    Segmentation s;
    // The first two reds span x from -1 to 2 and y from 1 to 3, hence a 4 x 3 mask with a negative
    // origin. The last red comes after the blue and keeps its own region.
    s.regions = {shape(1, 1, {"##", "#."}, Paint::solid(kRed)),
                 shape(-1, 2, {"#.#", ".##"}, Paint::solid(kRed)), shape(2, 0, {"#"}, Paint::solid(kBlue)),
                 shape(0, 0, {"#"}, Paint::solid(kRed))};
    MergePass().apply(s);
    ASSERT_EQ(s.regions.size(), 3u);
    const Region& joined = s.regions[0];
    EXPECT_EQ(joined.origin_x, -1);
    EXPECT_EQ(joined.origin_y, 1);
    EXPECT_EQ(joined.paint, Paint::solid(kRed));
    // Image pixel (1, 2) lies in both masks: the union holds it once.
    EXPECT_EQ(rows_of(joined), (std::vector<std::string>{"..##", "#.#.", ".##."}));
    EXPECT_EQ(s.regions[1].paint, Paint::solid(kBlue));
    EXPECT_EQ(s.regions[2].origin_x, 0);
}

TEST(MergePass, InfoNamesTheStages) {
    EXPECT_EQ(MergePass().info(), (StageInfo{"MergePass", {}}));
    // The palette is reported as a flat list, four channel values per colour.
    EXPECT_EQ(PalettePass({{1, 2, 3, 4}}).info(), (StageInfo{"PalettePass", {1, 2, 3, 4}}));
}
