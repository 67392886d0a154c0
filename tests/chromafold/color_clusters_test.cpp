#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "chromafold/color_clusters/builder.h"
#include "chromafold/color_clusters/runner.h"
#include "chromafold/color_clusters/store.h"
#include "fixtures.h"

namespace chromafold::color_clusters {
namespace {

using image::format::Rgba8Image;

// Pixels drawn as letters, each letter one colour from the palette.
Rgba8Image draw(const std::vector<std::string>& rows, const std::map<char, color::Rgba8>& palette) {
    Rgba8Image im;
    im.height = rows.size();
    im.width = rows.empty() ? 0 : rows.front().size();
    for (const std::string& row : rows)
        for (char ch : row) {
            const color::Rgba8 c = palette.at(ch);
            im.pixels.insert(im.pixels.end(), {c.r, c.g, c.b, c.a});
        }
    return im;
}

const std::map<char, color::Rgba8>
    kPalette{
        {'w', {255, 255, 255, 255}}, {'k', {0, 0, 0, 255}},   {'r', {200, 0, 0, 255}},
        {'R', {210, 0, 0, 255}},     {'b', {0, 0, 200, 255}}, {'g', {0, 150, 0, 255}},
        {'x', {255, 0, 0, 255}},  // the key colour in keyed tests
    };

Builder settings(Rgba8Image im) {
    Builder b;
    b.max_area = im.width * im.height;
    b.from(std::move(im));
    b.is_same_color_a = 0;
    b.same_color_tolerance = 1;
    b.min_area = 0;
    b.layer_difference = 16;
    b.hole_neighbour_limit = 1;
    b.batch_size = 7;  // several pixel steps even on small fixtures
    return b;
}

ClusterContainer run(Builder b) {
    Runner r = builder::start(std::move(b));
    while (r.stage() != 3) r.tick();
    return std::move(r).result();
}

TEST(ColorClusters, StartNeedsAnImageAndASmallShift) {
    try {
        builder::start(Builder{});
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), builder::kNoImageMessage);
    }
    Builder b = settings(draw({"w"}, kPalette));
    b.is_same_color_a = 8;
    try {
        builder::start(std::move(b));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), builder::kShiftMessage);
    }
}

TEST(ColorClusters, UniformImageEndsAsOneCluster) {
    Runner r = builder::start(settings(draw({"wwww", "wwww", "wwww"}, kPalette)));
    while (r.stage() == 1) r.tick();
    // The top-left pixel never gets joined (joins need the up-left pixel).
    EXPECT_EQ(r.cluster_indices()[0], 1u);
    const uint32_t rest = r.cluster_indices()[1];
    for (size_t i = 1; i < 12; ++i) EXPECT_EQ(r.cluster_indices()[i], rest) << i;
    EXPECT_EQ(r.area_groups(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {11, 1}}));
    EXPECT_EQ(r.progress(), 50u);
    while (r.stage() != 3) r.tick();
    EXPECT_EQ(r.progress(), 100u);
    const ClusterContainer out = std::move(r).result();
    ASSERT_EQ(out.output(), std::vector<uint32_t>{rest});
    const Cluster c = out.cluster(rest);
    EXPECT_EQ(c.indices.size(), 12u);
    EXPECT_EQ(c.rect, (Rect{0, 0, 4, 3}));
    EXPECT_EQ(c.residue.count, 12u);
    EXPECT_EQ(c.residue.mean(), (color::Rgba8{255, 255, 255, 255}));
}

TEST(ColorClusters, SingleColumnMergesIntoTheSecondPixelsCluster) {
    Runner r = builder::start(settings(draw({"r", "r", "r", "r"}, kPalette)));
    while (r.stage() == 1) r.tick();
    EXPECT_EQ(r.cluster_count(), 5u);  // slot 0 and one per pixel, whatever the colours
    const ClusterContainer out = [&] {
        while (r.stage() != 3) r.tick();
        return std::move(r).result();
    }();
    ASSERT_EQ(out.output(), std::vector<uint32_t>{2});
    EXPECT_EQ(out.cluster(2).indices.size(), 4u);
}

TEST(ColorClusters, OnePixelImage) {
    const ClusterContainer out = run(settings(draw({"g"}, kPalette)));
    ASSERT_EQ(out.output(), std::vector<uint32_t>{1});
    EXPECT_EQ(out.cluster(1).residue.mean(), (color::Rgba8{0, 150, 0, 255}));
}

TEST(ColorClusters, AllKeyPixelsGiveNothing) {
    Builder b = settings(draw({"xx", "xx"}, kPalette));
    b.key_color = {255, 0, 0, 255};
    Runner r = builder::start(std::move(b));
    while (r.stage() == 1) r.tick();
    EXPECT_TRUE(r.area_groups().empty());
    EXPECT_EQ(r.progress(), 100u);  // nothing left to do
    r.tick();
    EXPECT_EQ(r.stage(), 3u);
    EXPECT_TRUE(std::move(r).result().output().empty());
}

TEST(ColorClusters, AreasSeparatedByKeyPixelsAreEachFinished) {
    Builder b = settings(draw({"ggxbb", "ggxbb", "ggxbb"}, kPalette));
    b.key_color = {255, 0, 0, 255};
    const ClusterContainer out = run(std::move(b));
    uint64_t green = 0, blue = 0;
    for (uint32_t k : out.output()) {
        const Cluster c = out.cluster(k);
        const color::Rgba8 m = c.residue.mean();
        if (m == color::Rgba8{0, 150, 0, 255}) green += c.indices.size();
        if (m == color::Rgba8{0, 0, 200, 255}) blue += c.indices.size();
    }
    EXPECT_EQ(green, 6u);
    EXPECT_EQ(blue, 6u);
    for (uint32_t k : out.output())
        for (uint32_t i : out.cluster(k).indices) EXPECT_NE(i % 5, 2u);  // no key pixel joined
}

// A 3x3 block of `inner` inside a white frame, 7x7 in all.
std::vector<std::string> framed(char inner) {
    std::vector<std::string> rows(7, std::string(7, 'w'));
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) rows[y][x] = inner;
    return rows;
}

struct LayerCase {
    const char* name;
    char inner;
    uint64_t min_area;
    int32_t layer_difference;
    bool promoted;
};

class Layers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(Layers, PromotionRule) {
    const LayerCase& c = GetParam();
    Builder b = settings(draw(framed(c.inner), kPalette));
    b.min_area = c.min_area;
    b.layer_difference = c.layer_difference;
    const ClusterContainer out = run(std::move(b));
    EXPECT_EQ(out.output().size(), c.promoted ? 2u : 1u);
}

// Inner block of 9 pixels with perimeter 8 (area > perimeter); white minus
// red differs by 55 + 255 + 255 = 565, white minus black by 765.
INSTANTIATE_TEST_SUITE_P(Cases, Layers,
                         ::testing::Values(LayerCase{"distinct_block_promoted", 'k', 0, 16, true},
                                           LayerCase{"exactly_layer_difference_merged", 'k', 0, 765, false},
                                           LayerCase{"one_below_difference_promoted", 'k', 0, 764, true},
                                           LayerCase{"at_min_area_not_promoted", 'k', 9, 16, false},
                                           LayerCase{"above_min_area_and_perimeter_promoted", 'k', 8, 16,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorClusters, ThinLineIsNeverALayerWithMinArea) {
    // A 1-pixel line of 5: area 5 equals its perimeter, so with min_area > 0
    // it is merged however distinct its colour.
    std::vector<std::string> rows(5, std::string(9, 'w'));
    rows[2] = "wwkkkkkww";
    Builder b = settings(draw(rows, kPalette));
    b.min_area = 1;
    EXPECT_EQ(run(std::move(b)).output().size(), 1u);
    Builder b0 = settings(draw(rows, kPalette));
    b0.min_area = 0;
    EXPECT_EQ(run(std::move(b0)).output().size(), 2u);
}

TEST(ColorClusters, EnclosedLayerBecomesAHoleButStaysInTheMask) {
    const ClusterContainer out = run(settings(draw(framed('k'), kPalette)));
    ASSERT_EQ(out.output().size(), 2u);
    const Cluster layer = out.cluster(out.output()[0]);
    const Cluster frame = out.cluster(out.output()[1]);
    EXPECT_EQ(layer.indices.size(), 9u);
    EXPECT_EQ(layer.residue.mean(), (color::Rgba8{0, 0, 0, 255}));
    // The frame's mask and sums include the layer; its residue does not.
    EXPECT_EQ(frame.indices.size(), 49u);
    EXPECT_EQ(cluster::to_binary_image(frame, 7, false).count_ones(), 49u);
    EXPECT_EQ(frame.sum.count, 49u);
    EXPECT_EQ(frame.residue.count, 40u);
    EXPECT_EQ(frame.residue.mean(), (color::Rgba8{255, 255, 255, 255}));
    ASSERT_EQ(frame.holes.size(), 9u);
    // Without its holes the frame's perimeter counts the pixels round the hole.
    EXPECT_EQ(cluster::to_binary_image(frame, 7, true).count_ones(), 40u);
    EXPECT_EQ(cluster::perimeter(frame, 7), 24u + 12u);
}

TEST(ColorClusters, NearColoursJoinWithinTheShiftedTolerance) {
    // 200 and 210 red: shifted by 3 bits, 25 and 26, within tolerance 1.
    Builder b = settings(draw({"rRrR", "RrRr", "rRrR"}, kPalette));
    b.is_same_color_a = 3;
    const ClusterContainer out = run(std::move(b));
    ASSERT_EQ(out.output().size(), 1u);
    EXPECT_EQ(out.cluster(out.output()[0]).residue.mean().r, 205);
    // Without the shift they differ by 10 and stay apart in stage 1.
    Runner r = builder::start(settings(draw({"rRrR", "RrRr", "rRrR"}, kPalette)));
    while (r.stage() == 1) r.tick();
    EXPECT_GT(r.cluster_count(), 6u);
}

TEST(ColorClusters, ProgressRunsThroughBothStages) {
    Runner r = builder::start(settings(draw(framed('k'), kPalette)));
    uint32_t last = r.progress();
    EXPECT_EQ(last, 0u);
    while (r.stage() != 3) {
        r.tick();
        EXPECT_GE(r.progress(), last);
        last = r.progress();
    }
    EXPECT_EQ(last, 100u);
}

TEST(ColorClusterHelpers, NeighboursAreSortedDistinctAndSkipOwnAndZero) {
    // cluster indices of a 3x3 image
    const std::vector<uint32_t> ci{5, 5, 2, 0, 5, 9, 9, 3, 3};
    const std::vector<uint32_t> own{0, 1, 4};  // cluster 5
    EXPECT_EQ(cluster::neighbours(own, ci, 3, 3), (std::vector<uint32_t>{2, 3, 9}));
    EXPECT_TRUE(cluster::neighbours(std::vector<uint32_t>{}, ci, 3, 3).empty());
}

TEST(ColorClusterHelpers, TargetKeyIsOneNumber) {
    const color::Rgba8 own{100, 100, 100, 255};
    // Difference 11 at index 1 and 10 at index 65536: keys 11 x 65535 + 1 and
    // 10 x 65535 + 65536 are equal, and the earlier candidate wins.
    const std::vector<cluster::Candidate> tie{{1, {111, 100, 100, 255}}, {65536, {110, 100, 100, 255}}};
    const cluster::Target t = cluster::pick_target(own, tie);
    EXPECT_EQ(t.index, 1u);
    EXPECT_EQ(t.difference, 11);
    // One index further and the closer colour wins.
    const std::vector<cluster::Candidate> near{{1, {111, 100, 100, 255}}, {65535, {110, 100, 100, 255}}};
    EXPECT_EQ(cluster::pick_target(own, near).index, 65535u);
    // Smaller difference wins among close indices; alpha takes no part.
    const std::vector<cluster::Candidate> plain{{3, {90, 100, 100, 0}}, {4, {100, 100, 95, 255}}};
    EXPECT_EQ(cluster::pick_target(own, plain).index, 4u);
    EXPECT_EQ(cluster::difference({0, 0, 0, 0}, {255, 255, 255, 255}), 765);
}

TEST(ColorClusterHelpers, MaskAndPerimeter) {
    Cluster c;
    c.indices = {6, 7, 8, 11, 12, 13, 16, 17, 18};  // 3x3 block at (1,1) in width 5
    c.rect = Rect{1, 1, 4, 4};
    EXPECT_EQ(cluster::to_binary_image(c, 5, false), test::bits({"###", "###", "###"}));
    EXPECT_EQ(cluster::perimeter(c, 5), 8u);
    c.holes = {12};
    EXPECT_EQ(cluster::to_binary_image(c, 5, true), test::bits({"###", "#.#", "###"}));
    EXPECT_EQ(cluster::perimeter(c, 5), 8u);
    EXPECT_EQ(cluster::perimeter(Cluster{}, 5), 0u);
}

TEST(ColorClusterHelpers, MergeMovesPixelsSumsAndRect) {
    Runner r = builder::start(settings(draw({"kw", "wk"}, kPalette)));
    while (r.stage() == 1) r.tick();
    const uint32_t a = r.cluster_indices()[0], b = r.cluster_indices()[3];
    ASSERT_NE(a, b);
    builder::merge_clusters(r, a, b);
    const Cluster from = r.cluster(a), to = r.cluster(b);
    EXPECT_TRUE(from.indices.empty());
    EXPECT_EQ(from.sum, ColorSum{});
    EXPECT_EQ(from.rect, Rect{});
    EXPECT_EQ(to.indices, (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(to.sum.count, 2u);
    EXPECT_EQ(to.rect, (Rect{0, 0, 2, 2}));
    EXPECT_EQ(r.cluster_indices()[0], b);
}

TEST(ColorClusterHelpers, SumsAreWideEnoughForHugeClusters) {
    // 2^32 / 255 + 1 white pixels overflow a 32-bit channel sum.
    ColorSum s;
    ColorSum px;
    px.add_pixel(0xFFFFFFFFu);
    for (int i = 0; i < 25; ++i) {  // 2^25 pixels by doubling
        s = px;
        px.add(s);
    }
    EXPECT_EQ(px.count, uint64_t{1} << 25);
    EXPECT_EQ(px.mean(), (color::Rgba8{255, 255, 255, 255}));
    EXPECT_THROW(ColorSum{}.mean(), std::logic_error);
}

// The packed slot sums add and average exactly as the wide sums do, for
// counts from one pixel to near 2^32 and channel sums past 32 bits.
TEST(ColorClusterHelpers, PackedSumsAddAndAverageAsWideSums) {
    std::mt19937_64 rng(99);
    auto random_sum = [&rng] {
        ColorSum s;
        s.count = 1 + rng() % (rng() % 2 ? 64 : (uint64_t{1} << 30));
        auto channel = [&] {
            switch (rng() % 4) {
                case 0:
                    return uint64_t{0};
                case 1:
                    return 255 * s.count;
                default:
                    return rng() % (255 * s.count + 1);
            }
        };
        s.r = channel();
        s.g = channel();
        s.b = channel();
        s.a = channel();
        return s;
    };
    for (int n = 0; n < 20000; ++n) {
        const ColorSum x = random_sum(), y = random_sum();
        detail::PackedSum p = detail::PackedSum::pack(x);
        const color::Rgba8 m = x.mean();
        EXPECT_EQ(p.mean_rgb(), (color::Rgba8{m.r, m.g, m.b, 0})) << n;
        p.add(detail::PackedSum::pack(y));
        ColorSum both = x;
        both.add(y);
        ASSERT_EQ(p.unpack(), both) << n;
    }
    EXPECT_THROW(detail::PackedSum{}.mean_rgb(), std::logic_error);
}

// Sums at and one off exact multiples of the count, where a quotient that
// rounds the wrong way crosses an integer, for every small count and
// quotient and for counts up to the largest an image allows.
TEST(ColorClusterHelpers, PackedMeansAtWholeQuotients) {
    std::vector<uint64_t> counts;
    for (uint64_t c = 1; c <= 1000; ++c) counts.push_back(c);
    for (const uint64_t c : {uint64_t{65535}, uint64_t{65537}, (uint64_t{1} << 24) + 1, uint64_t{2147483647},
                             uint64_t{3000000019}, uint64_t{4294967295}})
        counts.push_back(c);
    int wrong = 0;
    for (const uint64_t c : counts) {
        for (uint64_t m = 0; m <= 255; ++m) {
            for (const int64_t off : {-1, 0, 1}) {
                if ((m == 0 && off < 0) || (m == 255 && off > 0)) continue;
                ColorSum s;
                s.count = c;
                s.r = m * c + static_cast<uint64_t>(off);
                s.g = m * c;
                s.b = c * 255 - s.r;
                const color::Rgba8 want = s.mean();
                if (detail::PackedSum::pack(s).mean_rgb() != color::Rgba8{want.r, want.g, want.b, 0} &&
                    ++wrong <= 5)
                    ADD_FAILURE() << "count " << c << " quotient " << m << " off " << off;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace chromafold::color_clusters
