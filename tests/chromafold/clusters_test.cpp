#include "chromafold/clusters.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "chromafold/path/types.h"
#include "fixtures.h"

namespace chromafold {
namespace {

using path::LatticePoint;
using path::PixelPath;
using test::bits;

TEST(BinaryImage, NegativeFlipsEveryPixelAndNothingElse) {
    const BinaryImage im = bits({"#..", ".#.", "..#"});
    const BinaryImage neg = BinaryImage::negative(im);
    EXPECT_EQ(neg.width(), 3u);
    EXPECT_EQ(neg.height(), 3u);
    EXPECT_EQ(neg.count_ones(), 6u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_NE(im.get(x, y), neg.get(x, y));
    EXPECT_EQ(BinaryImage::negative(neg), im);
}

struct ClusterCase {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::vector<ClusterPoint>> clusters;  // expected points, in order
    Rect rect;
};

class BinaryClusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(BinaryClusters, SplitsIntoFourConnectedGroups) {
    const ClusterCase& c = GetParam();
    const Clusters got = clusters::binary_image_to_clusters(bits(c.rows), false);
    ASSERT_EQ(got.clusters.size(), c.clusters.size());
    for (size_t i = 0; i < c.clusters.size(); ++i) EXPECT_EQ(got.clusters[i].points, c.clusters[i]) << i;
    EXPECT_EQ(got.rect, c.rect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryClusters,
    ::testing::Values(
        ClusterCase{"empty", {}, {}, Rect{}}, ClusterCase{"no_set_pixel", {"...", "..."}, {}, Rect{}},
        ClusterCase{"corner_touch_is_two", {"#.", ".#"}, {{{0, 0}}, {{1, 1}}}, Rect{0, 0, 2, 2}},
        ClusterCase{"anti_diagonal", {".#", "#."}, {{{1, 0}}, {{0, 1}}}, Rect{0, 0, 2, 2}},
        // (1,1) has its upper and left neighbours in different clusters of
        // equal size: the left one joins the upper one, then the pixel.
        ClusterCase{"merge_equal_left_into_up", {".#", "##"}, {{{1, 0}, {0, 1}, {1, 1}}}, Rect{0, 0, 2, 2}},
        // Larger left cluster survives; the slot of the one merged away is gone.
        ClusterCase{"merge_smaller_up_into_left",
                    {"...#", "####"},
                    {{{0, 1}, {1, 1}, {2, 1}, {3, 0}, {3, 1}}},
                    Rect{0, 0, 4, 2}},
        ClusterCase{"two_blobs_in_slot_order",
                    {"##..#", "....#", "##..."},
                    {{{0, 0}, {1, 0}}, {{4, 0}, {4, 1}}, {{0, 2}, {1, 2}}},
                    Rect{0, 0, 5, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryClusters, MergedClusterRectCoversBoth) {
    const Clusters got = clusters::binary_image_to_clusters(bits({"#..#", "#..#", "####"}), false);
    ASSERT_EQ(got.clusters.size(), 1u);
    EXPECT_EQ(got.clusters[0].rect, (Rect{0, 0, 4, 3}));
    EXPECT_EQ(got.clusters[0].points.size(), 8u);
}

TEST(BinaryClusters, DiagonalJoinsCorners) {
    const Clusters got = clusters::binary_image_to_clusters(bits({"#.", ".#"}), true);
    ASSERT_EQ(got.clusters.size(), 1u);
    EXPECT_EQ(got.clusters[0].points.size(), 2u);
}

TEST(BinaryClusters, BoundingImageIsRelativeToRect) {
    const Clusters got = clusters::binary_image_to_clusters(bits({"....", "..#.", "..##"}), false);
    ASSERT_EQ(got.clusters.size(), 1u);
    EXPECT_EQ(clusters::cluster_bounding_image(got.clusters[0]), bits({"#.", "##"}));

    Cluster bad;
    bad.points = {{5, 5}};
    bad.rect = Rect{0, 0, 2, 2};
    EXPECT_THROW(clusters::cluster_bounding_image(bad), std::logic_error);
}

TEST(BinaryClusters, LongSnakeNeedsNoDeepStack) {
    // A one-pixel-wide serpentine over a large image: one cluster, many merges.
    const uint64_t w = 2000, h = 2000;
    BinaryImage im(w, h);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (y % 2 == 0 || (y % 4 == 1 && x == w - 1) || (y % 4 == 3 && x == 0)) im.set(x, y);
    const Clusters got = clusters::binary_image_to_clusters(im, false);
    ASSERT_EQ(got.clusters.size(), 1u);
    EXPECT_EQ(got.clusters[0].points.size(), im.count_ones());
}

PixelPath pts(std::initializer_list<LatticePoint> l) {
    return PixelPath(l);
}

TEST(ClusterOutlines, SquareRingGivesOuterClockwiseThenHoleCounterClockwise) {
    const auto out = clusters::cluster_outlines(bits({"###", "#.#", "###"}), false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], pts({{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}));
    EXPECT_EQ(out[1], pts({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}));
}

TEST(ClusterOutlines, HoleIsOffsetToImageCoordinates) {
    const auto out = clusters::cluster_outlines(bits({"#####", "#####", "###.#", "#####"}), false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], pts({{3, 2}, {3, 3}, {4, 3}, {4, 2}, {3, 2}}));
}

TEST(ClusterOutlines, NotchOpenToTheEdgeIsNoHole) {
    const auto out = clusters::cluster_outlines(bits({"#.#", "#.#", "###"}), false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], pts({{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}));
}

TEST(ClusterOutlines, ClearPixelsTouchingAtACornerAreSeparateHoles) {
    const auto out = clusters::cluster_outlines(bits({"####", "#.##", "##.#", "####"}), false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], pts({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(out[2], pts({{2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}}));
}

TEST(ClusterOutlines, SimplifiedSinglePixelCollapses) {
    const auto out = clusters::cluster_outlines(bits({"#"}), true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], pts({{0, 0}, {0, 0}}));
}

TEST(ClusterOutlines, EmptyImageGivesNothing) {
    EXPECT_TRUE(clusters::cluster_outlines(BinaryImage(3, 2), false).empty());
    EXPECT_TRUE(clusters::cluster_outlines(BinaryImage(0, 0), false).empty());
}

}  // namespace
}  // namespace chromafold
