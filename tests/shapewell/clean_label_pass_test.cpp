#include "clean/clean_label_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean/label.h"
#include "mosaic/label_map.h"

using namespace shapewell;
using clean::CleanLabelPass;
using clean::CleanLabelSettings;

namespace {

// A region from rows of '#' (set) and '.' (clear) placed at the origin.
Region region_of(std::vector<std::string> rows, int32_t ox = 0, int32_t oy = 0, uint8_t shade = 0) {
    Region r;
    r.mask = chromafold::BinaryImage(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') r.mask.set(x, y);
    r.origin_x = ox;
    r.origin_y = oy;
    r.paint = Paint::solid({shade, shade, shade, 255});
    return r;
}

Region filled(uint64_t w, uint64_t h, int32_t ox, int32_t oy, uint8_t shade) {
    return region_of(std::vector<std::string>(h, std::string(w, '#')), ox, oy, shade);
}

Segmentation segmentation_of(std::vector<Region> regions, uint32_t w, uint32_t h) {
    Segmentation s;
    s.regions = std::move(regions);
    s.width = w;
    s.height = h;
    return s;
}

bool covers(const Region& r, int64_t x, int64_t y) {
    return r.mask.get(x - r.origin_x, y - r.origin_y);
}

CleanLabelSettings settings(uint64_t grow) {
    CleanLabelSettings s;
    s.grow = grow;
    return s;
}

TEST(CleanLabelPass, OneRegionIsLeftUnchanged) {
    Segmentation seg = segmentation_of({region_of({"#.#", "###", "#.."}, 2, 3)}, 10, 10);
    const Segmentation before = seg.clone();
    CleanLabelPass(settings(1)).apply(seg);
    EXPECT_EQ(seg.regions[0].mask, before.regions[0].mask);
    EXPECT_EQ(seg.regions[0].origin_x, 2);
    EXPECT_EQ(seg.regions[0].origin_y, 3);
}

TEST(CleanLabelPass, CleanMapWithoutGrowthKeepsMasks) {
    // Two half planes: nothing to clean, nothing to grow.
    Segmentation seg = segmentation_of({filled(10, 20, 0, 0, 10), filled(10, 20, 10, 0, 200)}, 20, 20);
    const Segmentation before = seg.clone();
    CleanLabelPass(settings(0)).apply(seg);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seg.regions[i].mask, before.regions[i].mask);
        EXPECT_EQ(seg.regions[i].origin_x, before.regions[i].origin_x);
    }
}

TEST(CleanLabelPass, GrowsOneStepUnderTheLaterRegionAwayFromTheBorder) {
    Segmentation seg = segmentation_of({filled(10, 20, 0, 0, 10), filled(10, 20, 10, 0, 200)}, 20, 20);
    CleanLabelPass(settings(1)).apply(seg);
    const Region& left = seg.regions[0];
    // The widened box, clipped to the image, even where nothing was added.
    EXPECT_EQ(left.origin_x, 0);
    EXPECT_EQ(left.origin_y, 0);
    EXPECT_EQ(left.mask.width(), 11u);
    EXPECT_EQ(left.mask.height(), 20u);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 10; ++x) EXPECT_TRUE(covers(left, x, y));
        // City-block distance 3 around the new pixel must stay inside the image.
        EXPECT_EQ(covers(left, 10, y), y >= 3 && y <= 16) << "row " << y;
    }
    // The last region never grows: same pixels, widened box.
    const Region& right = seg.regions[1];
    EXPECT_EQ(right.origin_x, 9);
    EXPECT_EQ(right.mask.count_ones(), 200u);
}

TEST(CleanLabelPass, NoGrowthWhereTheRegionAlreadyLiesBelow) {
    // Background under everything: the square's under map entry is the
    // background itself, so the background has nothing to reach under.
    Segmentation seg = segmentation_of({filled(20, 20, 0, 0, 10), filled(8, 8, 6, 6, 200)}, 20, 20);
    CleanLabelPass(settings(1)).apply(seg);
    EXPECT_EQ(seg.regions[0].mask.count_ones(), 400u);
    EXPECT_EQ(seg.regions[1].mask.count_ones(), 64u);
}

// A pixel handed to a later region stays in the earlier one's mask, hidden;
// one handed to an earlier region leaves the later one's mask.
TEST(CleanLabelPass, PixelsMoveAccordingToTheCleanedMap) {
    // An 8 x 8 square at (6, 6) over the background, with a one-pixel notch
    // in its top edge at (9, 6) and a one-pixel spur at (14, 9).
    std::vector<std::string> rows(8, std::string(9, '#'));
    for (std::string& row : rows) row[8] = '.';
    rows[0][3] = '.';
    rows[3][8] = '#';
    Segmentation seg = segmentation_of({filled(24, 24, 0, 0, 10), region_of(rows, 6, 6, 200)}, 24, 24);

    mosaic::LabelMap map = mosaic::build_label_map(seg);
    clean::label::clean_labels(map, settings(0));
    ASSERT_EQ(map.at(9, 6), 1u) << "the notch is filled by the square";
    ASSERT_EQ(map.at(14, 9), 0u) << "the spur goes to the background";

    CleanLabelPass(settings(0)).apply(seg);
    EXPECT_TRUE(covers(seg.regions[1], 9, 6));
    EXPECT_TRUE(covers(seg.regions[0], 9, 6));
    EXPECT_FALSE(covers(seg.regions[1], 14, 9));
    EXPECT_TRUE(covers(seg.regions[0], 14, 9));
    EXPECT_EQ(seg.regions[0].mask.count_ones(), 576u);
    EXPECT_EQ(seg.regions[1].mask.count_ones(), 64u);
    EXPECT_EQ(seg.regions[1].paint, Paint::solid({200, 200, 200, 255}));
}

}  // namespace
