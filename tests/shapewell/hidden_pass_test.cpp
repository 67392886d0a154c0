#include "editable/hidden_pass.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "colorfit/gradient/fitting.h"
#include "label_fixture.h"
#include "mosaic/label_map.h"

using namespace shapewell;
using editable::HiddenPass;
using mosaic::kNoLabel;

namespace {

Region block(int32_t x, int32_t y, uint64_t w, uint64_t h, uint8_t tag = 0) {
    return fixture::block_region(x, y, w, h, tag);
}

Segmentation segmentation_of(uint32_t w, uint32_t h, std::vector<Region> regions) {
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
    const mosaic::LabelMap m = mosaic::build_label_map(segmentation_of(3, 2, {}));
    EXPECT_EQ(m.width, 3u);
    EXPECT_EQ(m.height, 2u);
    EXPECT_EQ(m.labels, std::vector<uint32_t>(6, kNoLabel));
    EXPECT_TRUE(m.paints.empty());
}

TEST(LabelMap, LaterRegionsWinAndOutsidePixelsAreDropped) {
    // 4 x 3 image; region 0 covers everything, region 1 reaches past the
    // top-left corner, region 2 past the bottom-right, region 3 is covered.
    const Segmentation s =
        segmentation_of(4, 3,
                        {block(0, 0, 4, 3, 10), block(-1, -1, 2, 3, 11), block(3, 2, 5, 5, 12),
                         block(2, 0, 1, 1, 13), block(1, 0, 2, 1, 14)});
    const mosaic::LabelMap m = mosaic::build_label_map(s);
    EXPECT_EQ(m.labels, (std::vector<uint32_t>{1, 4, 4, 0, 1, 0, 0, 0, 0, 0, 0, 2}));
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
    const mosaic::LabelMap m = mosaic::build_label_map(segmentation_of(4, 2, {r}));
    EXPECT_EQ(m.labels,
              (std::vector<uint32_t>{kNoLabel, kNoLabel, kNoLabel, 0, kNoLabel, 0, kNoLabel, kNoLabel}));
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
        const Segmentation s = segmentation_of(w, h, std::move(regions));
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
        // The same into 16-bit labels, which take the widest lanes where the CPU has them.
        std::vector<uint16_t> narrow(expected.size(), 0xFFFF), want(expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k)
            want[k] = expected[k] == kNoLabel ? uint16_t{0xFFFF} : static_cast<uint16_t>(expected[k]);
        mosaic::paint_labels(s, narrow);
        ASSERT_EQ(narrow, want) << "round " << round;
    }
}

TEST(HiddenPass, RegionCoveredByOneLaterRegionIsRemoved) {
    EXPECT_EQ(tags_after_hidden(
                  segmentation_of(4, 4, {block(0, 0, 4, 4, 1), block(1, 1, 2, 2, 2), block(0, 0, 3, 3, 3)})),
              (std::vector<uint8_t>{1, 3}));
}

TEST(HiddenPass, RegionCoveredByTwoRegionsStays) {
    EXPECT_EQ(tags_after_hidden(
                  segmentation_of(4, 4, {block(1, 1, 2, 2, 1), block(0, 0, 2, 4, 2), block(2, 0, 2, 4, 3)})),
              (std::vector<uint8_t>{1, 2, 3}));
}

TEST(HiddenPass, VisibleOutsideOrEmptyRegionsStay) {
    Region blank = block(0, 0, 2, 2, 3);
    blank.mask = chromafold::BinaryImage(2, 2);  // no set pixel
    Region zero = block(0, 0, 0, 0, 4);          // 0 x 0 mask
    EXPECT_EQ(tags_after_hidden(segmentation_of(4, 4,
                                                {block(0, 0, 2, 2, 1),    // one pixel stays visible
                                                 block(-5, -5, 2, 2, 2),  // wholly outside the image
                                                 blank, zero, block(1, 0, 3, 4, 5)})),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// One-pixel regions on a background (seen between them) at the image's first
// and last pixels and around every 64th: each is seen, so each stays.
TEST(HiddenPass, OnePixelSeenAnywhereStays) {
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{7, 1}, {13, 11}, {64, 2}, {65, 3}, {200, 1}}) {
        const uint64_t n = uint64_t{w} * h;
        std::set<uint64_t> at;
        for (const uint64_t p : {uint64_t{0}, uint64_t{1}, uint64_t{63}, uint64_t{64}, uint64_t{65},
                                 uint64_t{127}, uint64_t{128}, uint64_t{129}, n - 2, n - 1})
            if (p < n) at.insert(p);
        std::vector<Region> regions = {block(0, 0, w, h, 1)};
        for (const uint64_t p : at)
            regions.push_back(block(static_cast<int32_t>(p % w), static_cast<int32_t>(p / w), 1, 1, 2));
        const std::size_t count = regions.size();
        EXPECT_EQ(tags_after_hidden(segmentation_of(w, h, std::move(regions))).size(), count)
            << w << "x" << h;
    }
}

TEST(HiddenPass, PixelsOutsideTheImageDoNotCount) {
    // Region 0 pokes out of the image; the in-image part is wholly covered.
    EXPECT_EQ(tags_after_hidden(segmentation_of(4, 4, {block(-2, 0, 3, 2, 1), block(0, 0, 4, 4, 2)})),
              (std::vector<uint8_t>{2}));
}

TEST(HiddenPass, PaintsPlayNoPart) {
    EXPECT_EQ(tags_after_hidden(segmentation_of(4, 4, {block(0, 0, 2, 2, 7), block(0, 0, 4, 4, 7)})),
              (std::vector<uint8_t>{7}));
}

TEST(HiddenPass, EveryRegionIsJudgedBeforeAnyRemoval) {
    // 0 lies under 1, 1 under 2: both hidden regions go.
    EXPECT_EQ(tags_after_hidden(
                  segmentation_of(4, 4, {block(1, 1, 1, 1, 1), block(0, 0, 3, 3, 2), block(0, 0, 4, 4, 3)})),
              (std::vector<uint8_t>{3}));
}

TEST(HiddenPass, FewerThanTwoRegionsUnchanged) {
    EXPECT_EQ(tags_after_hidden(segmentation_of(4, 4, {block(0, 0, 0, 0, 1)})), (std::vector<uint8_t>{1}));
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
        Segmentation s = segmentation_of(w, h, std::move(regions));
        HiddenPass().apply(s);
        const std::size_t expected = n > 3 ? n - 2 : n - 1;
        ASSERT_EQ(s.regions.size(), expected) << n;
        EXPECT_EQ(s.regions.front().paint.color.r, 2) << n;
        EXPECT_EQ(s.regions.back().paint.color.r, 3) << n;
    }
}

// Overlapping blocks over a picture of ramps and flat patches, some of
// them wholly under one later block, some poking out of the image.
Segmentation random_sheet(std::mt19937& rng, uint32_t w, uint32_t h, int n) {
    std::vector<Region> regions;
    for (int i = 0; i < n; ++i) {
        const uint64_t bw = 1 + rng() % (w / 2), bh = 1 + rng() % (h / 2);
        const auto x = static_cast<int32_t>(rng() % (w + 4)) - 2,
                   y = static_cast<int32_t>(rng() % (h + 4)) - 2;
        regions.push_back(block(x, y, bw, bh, static_cast<uint8_t>(i)));
        if (rng() % 4 == 0)
            regions.push_back(block(x - 1, y - 1, bw + 2, bh + 2, static_cast<uint8_t>(i + 100)));
    }
    Segmentation s = segmentation_of(w, h, std::move(regions));
    auto picture = std::make_shared<ImageRecord>();
    picture->width = w;
    picture->height = h;
    const unsigned kind = rng() % 3;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto v = static_cast<uint8_t>(kind == 0 ? (x * 255) / w : kind == 1 ? (x + y) % 256 : 90);
            picture->pixels.insert(picture->pixels.end(), {v, static_cast<uint8_t>(255 - v), 40, 255});
        }
    s.image = std::move(picture);
    return s;
}

// The regions' paints in order.
std::vector<Paint> paints_of(const Segmentation& s) {
    std::vector<Paint> out;
    for (const Region& r : s.regions) out.push_back(r.paint);
    return out;
}

// A map of the same size with every pixel on the last region: all others
// then look hidden under it.
std::vector<uint16_t> all_last(const Segmentation& s) {
    return std::vector<uint16_t>(uint64_t{s.width} * s.height, static_cast<uint16_t>(s.regions.size() - 1));
}

TEST(LabelHandoff, GivesTheMapOnlyToTheSegmentationItWasPaintedFrom) {
    struct Change {
        const char* name;
        std::function<void(Segmentation&)> apply;
        bool given;
    };
    const std::vector<Change> changes = {
        {"none", [](Segmentation&) {}, true},
        {"paint",
         [](Segmentation& s) {
             s.regions[0].paint = Paint::solid({1, 2, 3, 255});
         },
         true},
        {"origin", [](Segmentation& s) { s.regions[1].origin_x += 1; }, false},
        {"mask replaced by an equal one",
         [](Segmentation& s) { s.regions[1].mask = chromafold::BinaryImage(s.regions[1].mask); }, false},
        {"region added", [](Segmentation& s) { s.regions.push_back(block(0, 0, 1, 1)); }, false},
        {"region removed", [](Segmentation& s) { s.regions.pop_back(); }, false},
        {"height", [](Segmentation& s) { s.height += 1; }, false},
    };
    for (const Change& c : changes) {
        Segmentation s = segmentation_of(6, 5, {block(0, 0, 3, 3), block(2, 2, 3, 3), block(1, 1, 1, 1)});
        mosaic::LabelHandoff handoff;
        handoff.put(s, all_last(s));
        c.apply(s);
        EXPECT_EQ(handoff.take(s).size(), c.given ? 30u : 0u) << c.name;
        EXPECT_TRUE(handoff.take(s).empty()) << c.name;  // taken once
    }
    // Another segmentation with the same regions (a copy) paints its own.
    const Segmentation s = segmentation_of(6, 5, {block(0, 0, 3, 3), block(2, 2, 3, 3)});
    const Segmentation copy = s.clone();
    mosaic::LabelHandoff handoff;
    handoff.put(s, all_last(s));
    EXPECT_TRUE(handoff.take(copy).empty());
    handoff.put(s, all_last(s));
    handoff.clear();
    EXPECT_TRUE(handoff.take(s).empty());
}

TEST(HiddenPass, ReadsTheHandedMapOfItsOwnSegmentationOnly) {
    std::mt19937 rng(5);
    const Segmentation base = random_sheet(rng, 20, 16, 6);
    Segmentation plain = base.clone();
    HiddenPass().apply(plain);

    // A map left for this segmentation is read: every region but the last
    // looks hidden, unless it has no pixel in the image.
    std::size_t outside = 0;
    for (const Region& r : base.regions)
        outside += r.origin_x >= int32_t(base.width) || r.origin_y >= int32_t(base.height) ||
                   r.origin_x + int64_t(r.mask.width()) <= 0 || r.origin_y + int64_t(r.mask.height()) <= 0;
    ASSERT_LT(outside + 1, plain.regions.size());
    auto handoff = std::make_shared<mosaic::LabelHandoff>();
    Segmentation s = base.clone();
    handoff->put(s, all_last(s));
    HiddenPass(handoff).apply(s);
    EXPECT_EQ(s.regions.size(), outside + 1);

    // One left for another segmentation, or cleared by a gradient pass
    // that had no image to paint, is not.
    Segmentation other = base.clone();
    handoff->put(s, all_last(other));
    HiddenPass(handoff).apply(other);
    EXPECT_EQ(paints_of(other), paints_of(plain));
    Segmentation no_image = base.clone();
    no_image.image = nullptr;
    handoff->put(no_image, all_last(no_image));
    colorfit::gradient::GradientPass(colorfit::GradientSettings{8, 0, 1, 1}, handoff).apply(no_image);
    HiddenPass(handoff).apply(no_image);
    EXPECT_EQ(paints_of(no_image), paints_of(plain));
}

// The gradient pass hands its map on: the same regions and paints as both
// passes painting their own, with fewer regions than a byte holds and more.
TEST(HiddenPass, MapOfTheGradientPassGivesTheSameResult) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        const bool many = round % 10 == 9;
        const Segmentation base = many ? random_sheet(rng, 120, 90, 300)
                                       : random_sheet(rng, 8 + rng() % 40, 6 + rng() % 30, 1 + rng() % 12);
        const colorfit::GradientSettings settings{8, 0, static_cast<uint8_t>(rng() % 3), 1};
        Segmentation plain = base.clone();
        colorfit::gradient::GradientPass(settings).apply(plain);
        HiddenPass().apply(plain);

        auto handoff = std::make_shared<mosaic::LabelHandoff>();
        Segmentation shared = base.clone();
        colorfit::gradient::GradientPass(settings, handoff).apply(shared);
        HiddenPass(handoff).apply(shared);
        ASSERT_EQ(paints_of(shared), paints_of(plain)) << "round " << round;
        ASSERT_EQ(shared.gradients.size(), plain.gradients.size()) << "round " << round;
    }
}

}  // namespace
