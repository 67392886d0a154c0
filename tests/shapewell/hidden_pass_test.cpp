#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "editable/hidden_pass.h"
#include "mosaic/label_map.h"

using namespace shapewell;
using editable::HiddenPass;
using mosaic::kNoLabel;

namespace {

// A w x h block of set pixels at (x, y), optionally inside a larger mask.
Region block(int32_t x, int32_t y, uint64_t w, uint64_t h, uint8_t tag = 0) {
    Region r;
    r.origin_x = x;
    r.origin_y = y;
    r.mask = chromafold::BinaryImage(w, h);
    for (uint64_t my = 0; my < h; ++my)
        for (uint64_t mx = 0; mx < w; ++mx) r.mask.set(mx, my);
    r.paint = Paint::solid({tag, 0, 0, 255});
    return r;
}

Segmentation image(uint32_t w, uint32_t h, std::vector<Region> regions) {
    Segmentation s;
    s.width = w;
    s.height = h;
    s.regions = std::move(regions);
    return s;
}

std::vector<uint8_t> tags_after_hidden(Segmentation s) {
    HiddenPass().apply(s);
    std::vector<uint8_t> tags;
    for (const Region& r : s.regions) tags.push_back(r.paint.color.r);
    return tags;
}

TEST(LabelMap, NoRegionsGivesNoneEverywhere) {
    const mosaic::LabelMap m = mosaic::build_label_map(image(3, 2, {}));
    EXPECT_EQ(m.width, 3u);
    EXPECT_EQ(m.height, 2u);
    EXPECT_EQ(m.labels, std::vector<uint32_t>(6, kNoLabel));
    EXPECT_TRUE(m.paints.empty());
}

TEST(LabelMap, LaterRegionsWinAndOutsidePixelsAreDropped) {
    // 4 x 3 image; region 0 covers everything, region 1 reaches past the
    // top-left corner, region 2 past the bottom-right, region 3 is covered.
    const Segmentation s = image(4, 3, {block(0, 0, 4, 3, 10), block(-1, -1, 2, 3, 11), block(3, 2, 5, 5, 12),
                                        block(2, 0, 1, 1, 13), block(1, 0, 2, 1, 14)});
    const mosaic::LabelMap m = mosaic::build_label_map(s);
    EXPECT_EQ(m.labels, (std::vector<uint32_t>{1, 4, 4, 0,
                                               1, 0, 0, 0,
                                               0, 0, 0, 2}));
    ASSERT_EQ(m.paints.size(), 5u);
    EXPECT_EQ(m.paints[3], Paint::solid({13, 0, 0, 255}));  // painted over, still listed
    EXPECT_EQ(m.at(3, 2), 2u);
}

TEST(LabelMap, MaskBitsAreRowMajorOverTheMaskWidth) {
    Region r;
    r.mask = chromafold::BinaryImage(3, 2);
    r.mask.set(2, 0);
    r.mask.set(0, 1);
    r.origin_x = 1;
    const mosaic::LabelMap m = mosaic::build_label_map(image(4, 2, {r}));
    EXPECT_EQ(m.labels, (std::vector<uint32_t>{kNoLabel, kNoLabel, kNoLabel, 0,
                                               kNoLabel, 0, kNoLabel, kNoLabel}));
}

TEST(LabelMap, MatchesPaintingEveryBitOnRandomMasks) {
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        // Every other round the masks lie inside a wider image, rows of
        // them spanning several 64-pixel stretches at any bit offset.
        const bool inside = round % 2 == 1;
        const uint32_t w = inside ? 1 + rng() % 300 : 1 + rng() % 50, h = 1 + rng() % 20;
        std::vector<Region> regions;
        for (int i = 0, n = static_cast<int>(1 + rng() % 6); i < n; ++i) {
            Region r;
            if (inside) {
                r.mask = chromafold::BinaryImage(1 + rng() % w, 1 + rng() % h);
                r.origin_x = static_cast<int32_t>(rng() % (w - r.mask.width() + 1));
                r.origin_y = static_cast<int32_t>(rng() % (h - r.mask.height() + 1));
            } else {
                r.origin_x = static_cast<int32_t>(rng() % 70) - 10;
                r.origin_y = static_cast<int32_t>(rng() % 30) - 5;
                r.mask = chromafold::BinaryImage(1 + rng() % 70, 1 + rng() % 12);
            }
            // Sparse, dense, or long runs of either.
            const unsigned density = rng() % 100;
            const bool runs = rng() % 2 == 0;
            bool on = false;
            for (uint64_t y = 0; y < r.mask.height(); ++y)
                for (uint64_t x = 0; x < r.mask.width(); ++x) {
                    if (!runs || rng() % 40 == 0) on = rng() % 100 < density;
                    r.mask.set(x, y, on);
                }
            regions.push_back(std::move(r));
        }
        const Segmentation s = image(w, h, std::move(regions));
        std::vector<uint32_t> expected(uint64_t{w} * h, kNoLabel);
        for (uint32_t i = 0; i < s.regions.size(); ++i) {
            const Region& r = s.regions[i];
            for (uint64_t my = 0; my < r.mask.height(); ++my)
                for (uint64_t mx = 0; mx < r.mask.width(); ++mx) {
                    const int64_t x = r.origin_x + static_cast<int64_t>(mx);
                    const int64_t y = r.origin_y + static_cast<int64_t>(my);
                    if (r.mask.get(static_cast<int64_t>(mx), static_cast<int64_t>(my)) && x >= 0 && y >= 0 &&
                        x < w && y < h)
                        expected[static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x)] = i;
                }
        }
        ASSERT_EQ(mosaic::build_label_map(s).labels, expected) << "round " << round;
    }
}

TEST(HiddenPass, RegionCoveredByOneLaterRegionIsRemoved) {
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(0, 0, 4, 4, 1), block(1, 1, 2, 2, 2), block(0, 0, 3, 3, 3)})),
              (std::vector<uint8_t>{1, 3}));
}

TEST(HiddenPass, RegionCoveredByTwoRegionsStays) {
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(1, 1, 2, 2, 1), block(0, 0, 2, 4, 2), block(2, 0, 2, 4, 3)})),
              (std::vector<uint8_t>{1, 2, 3}));
}

TEST(HiddenPass, VisibleOutsideOrEmptyRegionsStay) {
    Region blank = block(0, 0, 2, 2, 3);
    blank.mask = chromafold::BinaryImage(2, 2);  // no set pixel
    Region zero = block(0, 0, 0, 0, 4);         // 0 x 0 mask
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(0, 0, 2, 2, 1),   // one pixel stays visible
                                             block(-5, -5, 2, 2, 2),  // wholly outside the image
                                             blank, zero, block(1, 0, 3, 4, 5)})),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST(HiddenPass, PixelsOutsideTheImageDoNotCount) {
    // Region 0 pokes out of the image; the in-image part is wholly covered.
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(-2, 0, 3, 2, 1), block(0, 0, 4, 4, 2)})),
              (std::vector<uint8_t>{2}));
}

TEST(HiddenPass, PaintsPlayNoPart) {
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(0, 0, 2, 2, 7), block(0, 0, 4, 4, 7)})),
              (std::vector<uint8_t>{7}));
}

TEST(HiddenPass, EveryRegionIsJudgedBeforeAnyRemoval) {
    // 0 lies under 1, 1 under 2: both hidden regions go.
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(1, 1, 1, 1, 1), block(0, 0, 3, 3, 2), block(0, 0, 4, 4, 3)})),
              (std::vector<uint8_t>{3}));
}

TEST(HiddenPass, FewerThanTwoRegionsUnchanged) {
    EXPECT_EQ(tags_after_hidden(image(4, 4, {block(0, 0, 0, 0, 1)})), (std::vector<uint8_t>{1}));
    EXPECT_EQ(HiddenPass().info(), (StageInfo{"HiddenPass", {}}));
}

// Around the region counts where the map's label width changes: region 0
// hides under the last region, which a run of single visible pixels
// separates from it; the second-to-last sits on region 1 and hides it too.
TEST(HiddenPass, SameDecisionsForEveryLabelWidth) {
    for (const uint32_t n : {3u, 254u, 255u, 256u, 65534u, 65535u, 65536u, 70000u}) {
        const uint32_t w = 300, h = (n + w - 1) / w + 1;
        std::vector<Region> regions;
        regions.push_back(block(0, h - 1, 1, 1, 1));  // hidden by the last
        for (uint32_t i = 1; i + 1 < n; ++i)
            regions.push_back(block(static_cast<int32_t>(i % w), static_cast<int32_t>(i / w), 1, 1, 2));
        regions.push_back(block(0, h - 1, 2, 1, 3));
        if (n > 3) regions[n - 2] = block(1, 0, 1, 1, 4);  // covers region 1 exactly
        Segmentation s = image(w, h, std::move(regions));
        HiddenPass().apply(s);
        const std::size_t expected = n > 3 ? n - 2 : n - 1;
        ASSERT_EQ(s.regions.size(), expected) << n;
        EXPECT_EQ(s.regions.front().paint.color.r, 2) << n;
        EXPECT_EQ(s.regions.back().paint.color.r, 3) << n;
    }
}

}  // namespace
