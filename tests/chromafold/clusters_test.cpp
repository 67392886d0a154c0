/*
 * Checks the splitting of a bitmap into edge-joined or diagonal-joined pixel groups, the cropped
 * image of each group, the quick tests for a mask that is already one such image, and the tracing
 * of outlines. Small hand-drawn bitmaps pin exact point orders and shapes. Random bitmaps from
 * fixed seeds go both through the library and through a plain scan kept here, whose result is
 * taken as the truth; the quick tests are then judged against the cluster images. Order matters
 * throughout: groups are compared by position and their points as whole sequences, so a correct
 * partition in another order still fails.
 */
#include "chromafold/clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "chromafold/holes.h"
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
    // The diagonal sets 3 of the 9 pixels, so the negative must have 9 - 3 = 6.
    EXPECT_EQ(neg.count_ones(), 6u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_NE(im.get(x, y), neg.get(x, y));
    EXPECT_EQ(BinaryImage::negative(neg), im);
}

// One bitmap and the exact split expected of it. Points are compared as vectors, so they must be
// listed in joining order, which is not raster order once clusters have merged. The name becomes
// part of the test name, so it must be unique and hold only letters, digits and underscores.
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
    // Fatal, because the loop below indexes the result by the expected count.
    ASSERT_EQ(got.clusters.size(), c.clusters.size());
    for (size_t i = 0; i < c.clusters.size(); ++i) EXPECT_EQ(got.clusters[i].points, c.clusters[i]) << i;
    EXPECT_EQ(got.rect, c.rect);
}

// Rects have exclusive right and bottom edges, so a 2 by 2 image gives {0, 0, 2, 2}. A merge
// appends the moved points to the survivor before the joining pixel is added. In
// merge_smaller_up_into_left, the left cluster holds three points when (3,1) is reached and the
// upper one holds one, so (3,0) comes fourth although it was scanned first.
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
    // At the last pixel the left cluster has 5 points and the right one 2, so the merge gives 5 +
    // 2 + 1 = 8.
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
    // The rect starts at (2,1), so the set pixels (2,1), (2,2) and (3,2) move to (0,0), (0,1) and
    // (1,1).
    EXPECT_EQ(clusters::cluster_bounding_image(got.clusters[0]), bits({"#.", "##"}));

    // A point outside its own cluster's rect has no place in the cropped image and must raise an
    // error instead of being written.
    Cluster bad;
    bad.points = {{5, 5}};
    bad.rect = Rect{0, 0, 2, 2};
    EXPECT_THROW(clusters::cluster_bounding_image(bad), std::logic_error);
}

TEST(BinaryClusters, LongSnakeNeedsNoDeepStack) {
    // A one-pixel-wide serpentine over a large image: one cluster, many merges.
    const uint64_t w = 2000, h = 2000;
    BinaryImage im(w, h);
    // Even rows are full and odd rows hold one linking pixel, at the right end and the left end in
    // turn. After a right-hand link, the next full row starts as a new cluster at x = 0 and meets
    // the old one only at its last pixel. That forces a large merge once every four rows, 500 in
    // all.
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (y % 2 == 0 || (y % 4 == 1 && x == w - 1) || (y % 4 == 3 && x == 0)) im.set(x, y);
    const Clusters got = clusters::binary_image_to_clusters(im, false);
    ASSERT_EQ(got.clusters.size(), 1u);
    EXPECT_EQ(got.clusters[0].points.size(), im.count_ones());
}

// The edge-joined scan written plainly: one point list per slot, merges
// relabelling every moved pixel.
Clusters reference_clusters(const BinaryImage& im) {
    const int64_t w = static_cast<int64_t>(im.width()), h = static_cast<int64_t>(im.height());
    // Labels are slot numbers by pixel position y * w + x. Zero means no cluster, which is why
    // slot 0 is never handed out.
    std::vector<uint32_t> label(static_cast<size_t>(w * h), 0);
    std::vector<Cluster> slots(1);  // slot 0 unused
    // The slot the next new cluster takes. It equals slots.size(), or is one less while a freed
    // last slot waits for reuse.
    uint32_t next = 1;
    Clusters out;
    // Moves all of one slot into another. The labels must be rewritten first, since the point list
    // they are found from is cleared at the end. Appending keeps the survivor's points in front,
    // and the emptied slot stays in place so that other labels remain valid.
    auto merge = [&](uint32_t from, uint32_t to) {
        for (const ClusterPoint& p : slots[from].points) label[static_cast<size_t>(p.y * w + p.x)] = to;
        slots[to].points.insert(slots[to].points.end(), slots[from].points.begin(), slots[from].points.end());
        slots[to].rect.merge(slots[from].rect);
        slots[from] = Cluster{};
    };
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            if (!im.get(x, y)) continue;
            // On the first row and column this asks for coordinate -1 and relies on get answering
            // clear there; a set answer would read a label belonging to no neighbour.
            const bool u = im.get(x, y - 1), l = im.get(x - 1, y);
            uint32_t cu = u ? label[static_cast<size_t>((y - 1) * w + x)] : 0;
            uint32_t cl = l ? label[static_cast<size_t>(y * w + x - 1)] : 0;
            if (u && l && cu != cl) {
                // The smaller cluster moves, and on a tie the left one joins the upper one. This
                // choice fixes both the slot order and the point order that the library must
                // reproduce.
                if (slots[cl].points.size() <= slots[cu].points.size()) {
                    merge(cl, cu);
                    // Gives the slot back only if it is the newest and no freed slot is already
                    // waiting. With slots 1 and 2 in use, next and slots.size() are both 3;
                    // merging 2 into 1 makes next 2, and the next new cluster refills slot 2.
                    // Other emptied slots are never reused.
                    if (cl + 1 == next && slots.size() == next) --next;
                    cl = cu;
                } else {
                    merge(cu, cl);
                    // Keeps the choice of k below on the surviving slot, since the upper one is
                    // now empty.
                    cu = cl;
                }
            }
            uint32_t k = u ? cu : l ? cl : 0;
            if (k == 0) {
                if (next < slots.size())
                    slots[next] = Cluster{};
                else
                    slots.emplace_back();
                k = next++;
            }
            label[static_cast<size_t>(y * w + x)] = k;
            slots[k].points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
            slots[k].rect.add_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
            out.rect.add_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
        }
    // Slots emptied by a merge are skipped, so the output has no gaps but keeps slot order.
    for (size_t k = 1; k < slots.size(); ++k)
        if (!slots[k].points.empty()) out.clusters.push_back(std::move(slots[k]));
    return out;
}

// Random images of several densities and widths around the 32-bit word
// size: the groups, their order, their points in joining order and the
// bit images must all match the plain scan.
TEST(BinaryClusters, MatchesPlainScanOnRandomImages) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const uint64_t w = 1 + rng() % 70, h = 1 + rng() % 12;
        const uint32_t density = 20 + rng() % 70;
        BinaryImage im(w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x)
                if (rng() % 100 < density) im.set(x, y);
        const Clusters want = reference_clusters(im);
        const Clusters got = clusters::binary_image_to_clusters(im, false);
        ASSERT_EQ(got.clusters.size(), want.clusters.size()) << round;
        EXPECT_EQ(got.rect, want.rect) << round;
        // Clusters with fewer points than this must be missing from the images. The values 0 and 1
        // both keep every cluster.
        const uint64_t min_count = rng() % 4;
        const std::vector<clusters::ClusterImage> images =
            clusters::binary_image_to_cluster_images(im, min_count);
        // Walks the filtered images in step with the full list. The check after the loop catches
        // images beyond those expected.
        size_t next_image = 0;
        for (size_t i = 0; i < want.clusters.size(); ++i) {
            ASSERT_EQ(got.clusters[i].points, want.clusters[i].points) << round << " " << i;
            EXPECT_EQ(got.clusters[i].rect, want.clusters[i].rect) << round << " " << i;
            if (want.clusters[i].points.size() < min_count) continue;
            ASSERT_LT(next_image, images.size()) << round;
            const clusters::ClusterImage& c = images[next_image++];
            EXPECT_EQ(c.rect, want.clusters[i].rect) << round << " " << i;
            EXPECT_EQ(c.count, want.clusters[i].points.size()) << round << " " << i;
            EXPECT_EQ(c.image, clusters::cluster_bounding_image(want.clusters[i])) << round << " " << i;
        }
        EXPECT_EQ(next_image, images.size()) << round;
    }
}

// Images of one run per row (blobs, columns of runs that miss each other,
// gaps of empty rows, shapes that leave a border clear): the groups found
// must still be those of the plain scan.
TEST(BinaryClusters, OneRunPerRowMatchesPlainScan) {
    std::mt19937 rng(23);
    for (int round = 0; round < 2000; ++round) {
        const uint64_t w = 1 + rng() % 70, h = 1 + rng() % 12;
        BinaryImage im(w, h);
        // The run covers x0 up to but not including x1, and x1 is at least x0 + 1 and at most w,
        // so it is never empty. It carries over from row to row, which stacks equal runs until it
        // moves.
        uint64_t x0 = rng() % w, x1 = x0 + 1 + rng() % (w - x0);
        for (uint64_t y = 0; y < h; ++y) {
            if (rng() % 10 == 0) continue;  // an empty row
            if (rng() % 4 == 0) {           // the run moves
                x0 = rng() % w;
                x1 = x0 + 1 + rng() % (w - x0);
            }
            for (uint64_t x = x0; x < x1; ++x) im.set(x, y);
        }
        const Clusters want = reference_clusters(im);
        const uint64_t min_count = rng() % 3;
        const std::vector<clusters::ClusterImage> images =
            clusters::binary_image_to_cluster_images(im, min_count);
        size_t next_image = 0;
        for (const Cluster& c : want.clusters) {
            if (c.points.size() < min_count) continue;
            ASSERT_LT(next_image, images.size()) << round;
            const clusters::ClusterImage& got = images[next_image++];
            EXPECT_EQ(got.rect, c.rect) << round;
            EXPECT_EQ(got.count, c.points.size()) << round;
            EXPECT_EQ(got.image, clusters::cluster_bounding_image(c)) << round;
        }
        EXPECT_EQ(next_image, images.size()) << round;

        // Such a mask is its own one cluster image exactly when it is one
        // group spanning its whole rectangle.
        const std::vector<clusters::ClusterImage> all = clusters::binary_image_to_cluster_images(im, 1);
        const bool whole = all.size() == 1 && all[0].image == im &&
                           all[0].rect == Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        uint64_t count = 0;
        EXPECT_EQ(clusters::is_own_cluster_image(im, count), whole) << round;
        if (whole) {
            EXPECT_EQ(count, all[0].count) << round;
            // With a single run per row, any clear pixel can reach the left or right border along
            // its own row, so nothing is enclosed.
            EXPECT_TRUE(clusters::fill_holes(im).holes.empty()) << round;
        }
    }
}

TEST(BinaryClusters, OnlyStackedRunsAreTheirOwnClusterImage) {
    uint64_t count = 0;
    // Neighbouring rows overlap in at least one column and all four borders are touched. The runs
    // hold 2 + 3 + 1 = 6 pixels.
    EXPECT_TRUE(clusters::is_own_cluster_image(test::bits({".##", "###", "#.."}), count));
    EXPECT_EQ(count, 6u);
    // One piece over the whole rectangle, but two runs in a row.
    EXPECT_FALSE(clusters::is_own_cluster_image(test::bits({"#.#", "###"}), count));
    EXPECT_FALSE(clusters::is_own_cluster_image(test::bits({"...", ".#."}), count));  // an empty row
    EXPECT_FALSE(
        clusters::is_own_cluster_image(test::bits({"#.", ".#"}), count));  // runs only touch at corners
    EXPECT_FALSE(clusters::is_own_cluster_image(BinaryImage(3, 2), count));
}

// Blobs grown from a seed (one piece, often with holes), blobs with stray
// pixels or cut by a clear line (several pieces), and random fills, up to
// and past 64 pixels wide.
BinaryImage random_mask(std::mt19937& rng) {
    const uint64_t w = 1 + rng() % 70, h = 1 + rng() % 40;
    BinaryImage im(w, h);
    // 0 is a random fill, 1 a plain walk, 2 a walk with one extra pixel set, 3 a walk with a
    // column cleared.
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0) {
        const unsigned density = 30 + rng() % 65;
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) im.set(x, y, rng() % 100 < density);
        // Returned uncropped, so its border rows or columns may be clear.
        return im;
    }
    // A random walk that paints as it goes.
    int64_t x = static_cast<int64_t>(rng() % w), y = static_cast<int64_t>(rng() % h);
    const uint64_t steps = 1 + rng() % (4 * w * h);
    for (uint64_t k = 0; k < steps; ++k) {
        // Painting before moving guarantees at least one set pixel, so there is a first piece to
        // take below. Each move goes one pixel sideways or up or down, or stays put at the border,
        // so the walk paints exactly one edge-joined piece.
        im.set(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
        switch (rng() % 4) {
            case 0:
                x = std::min<int64_t>(x + 1, static_cast<int64_t>(w) - 1);
                break;
            case 1:
                x = std::max<int64_t>(x - 1, 0);
                break;
            case 2:
                y = std::min<int64_t>(y + 1, static_cast<int64_t>(h) - 1);
                break;
            default:
                y = std::max<int64_t>(y - 1, 0);
                break;
        }
    }
    // Cropped to what was painted, as a region mask is.
    const std::vector<clusters::ClusterImage> pieces = clusters::binary_image_to_cluster_images(im, 1);
    BinaryImage piece = pieces.front().image;
    const uint64_t pw = piece.width(), ph = piece.height();
    // The pixel may already be set or may touch the piece, so this kind can still be whole.
    if (kind == 2) piece.set(rng() % pw, rng() % ph);  // maybe a stray pixel
    if (kind == 3 && pw > 2) {
        // The cut falls between 1 and pw - 2, which needs a width above 2. The crop left set
        // pixels in the first and last columns, so both sides keep some and the mask is surely
        // split.
        const uint64_t cut = 1 + rng() % (pw - 2);
        for (uint64_t yy = 0; yy < ph; ++yy) piece.set(cut, yy, false);
    }
    return piece;
}

// True only for masks that are their one cluster image; true for nearly
// all of those up to 64 pixels wide.
TEST(BinaryClusters, WholePiecesAreTheirOwnClusterImage) {
    std::mt19937 rng(71);
    size_t found = 0, missed = 0, other = 0;
    for (int round = 0; round < 6000; ++round) {
        const BinaryImage im = random_mask(rng);
        const uint64_t w = im.width(), h = im.height();
        const std::vector<clusters::ClusterImage> all = clusters::binary_image_to_cluster_images(im, 1);
        const bool whole = all.size() == 1 && all[0].image == im &&
                           all[0].rect == Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        uint64_t count = 0;
        const bool got = clusters::is_whole_piece(im, count);
        // The two kinds of wrong answer weigh differently: true for a mask that is not whole fails
        // at once, while false for a whole one is only counted as missed.
        if (got) {
            ASSERT_TRUE(whole) << round;
            EXPECT_EQ(count, all[0].count) << round;
            ++found;
        } else if (whole) {
            ++missed;
        } else {
            ++other;
        }
        // The hole check is compared only for whole masks of at most 64 columns.
        if (whole && w <= 64) {
            EXPECT_EQ(clusters::piece_has_holes(im), !clusters::fill_holes(im).holes.empty()) << round;
        }
    }
    // The lower bounds make sure both outcomes were really exercised. The last check allows misses
    // below a twentieth of the finds: with 3000 found, fewer than 150.
    EXPECT_GT(found, 2000u);
    EXPECT_GT(other, 2000u);
    EXPECT_LT(missed, found / 20);
}

TEST(BinaryClusters, WholePieceCases) {
    uint64_t count = 0;
    // The stacked-runs check refuses this same mask for its two runs in the top row; this one
    // accepts it.
    EXPECT_TRUE(clusters::is_whole_piece(bits({"#.#", "###"}), count));
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(clusters::is_whole_piece(bits({"###", "#.#", "###"}), count));  // with a hole
    EXPECT_FALSE(clusters::is_whole_piece(bits({"#.", ".#"}), count));          // only corners touch
    EXPECT_FALSE(
        clusters::is_whole_piece(bits({"##.", "##.", "..."}), count));    // not over the whole rectangle
    EXPECT_FALSE(clusters::is_whole_piece(bits({"#.#", "#.#"}), count));  // two pieces
    EXPECT_FALSE(clusters::is_whole_piece(BinaryImage(3, 2), count));
    EXPECT_FALSE(clusters::is_whole_piece(BinaryImage(), count));
    // A U-turn that the first sweep down cannot follow back up.
    EXPECT_TRUE(clusters::is_whole_piece(bits({"#.###", "#.#.#", "#.#.#", "###.#"}), count));
    // Dirty padding bits: a copy would not compare equal.
    BinaryImage dirty = bits({"###", "###", "#.."});
    // Nine pixels never reach bit 20, so the picture is unchanged and still one piece. The stray
    // bit alone must cause the refusal.
    dirty.words()[0] |= 1u << 20;
    EXPECT_FALSE(clusters::is_whole_piece(dirty, count));
    // Exactly 64 pixels wide, and wider.
    BinaryImage wide(64, 2);
    // Alternates between the two rows, so neighbouring pixels meet only at corners.
    for (uint64_t x = 0; x < 64; ++x) wide.set(x, x % 2);
    EXPECT_FALSE(clusters::is_whole_piece(wide, count));
    // Filling the top row joins everything: 64 pixels there plus the 32 at odd x below make the 96
    // expected.
    for (uint64_t x = 0; x < 64; ++x) wide.set(x, 0);
    EXPECT_TRUE(clusters::is_whole_piece(wide, count));
    EXPECT_EQ(count, 96u);
    BinaryImage wider(65, 1);
    for (uint64_t x = 0; x < 65; ++x) wider.set(x, 0);
    // This full row is one piece, yet the answer is false. Callers may rely on true, but must not
    // take false as proof that a mask is split.
    EXPECT_FALSE(clusters::is_whole_piece(wider, count));
}

// Builds an expected path. The call's parentheses also keep the commas of the braced list inside
// one macro argument.
PixelPath pts(std::initializer_list<LatticePoint> l) {
    return PixelPath(l);
}

TEST(ClusterOutlines, SquareRingGivesOuterClockwiseThenHoleCounterClockwise) {
    const auto out = clusters::cluster_outlines(bits({"###", "#.#", "###"}), false);
    ASSERT_EQ(out.size(), 2u);
    // Points are pixel corners, not centres, so three pixels span 0 to 3. With y growing
    // downwards, right then down is clockwise. The first point is repeated at the end to close the
    // path.
    EXPECT_EQ(out[0], pts({{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}));
    EXPECT_EQ(out[1], pts({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}));
}

TEST(ClusterOutlines, HoleIsOffsetToImageCoordinates) {
    const auto out = clusters::cluster_outlines(bits({"#####", "#####", "###.#", "#####"}), false);
    ASSERT_EQ(out.size(), 2u);
    // The clear pixel is at column 3, row 2, so its corners run from (3,2) to (4,3) in the whole
    // image's coordinates.
    EXPECT_EQ(out[1], pts({{3, 2}, {3, 3}, {4, 3}, {4, 2}, {3, 2}}));
}

TEST(ClusterOutlines, NotchOpenToTheEdgeIsNoHole) {
    const auto out = clusters::cluster_outlines(bits({"#.#", "#.#", "###"}), false);
    ASSERT_EQ(out.size(), 1u);
    // The clear pixels reach the top edge, so the outer path dips down to (1,2) and back up from
    // (2,2) instead of a second path appearing.
    EXPECT_EQ(out[0], pts({{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}));
}

TEST(ClusterOutlines, ClearPixelsTouchingAtACornerAreSeparateHoles) {
    const auto out = clusters::cluster_outlines(bits({"####", "#.##", "##.#", "####"}), false);
    // Holes join only across edges: the clear pixels (1,1) and (2,2) share just the corner (2,2),
    // giving two holes after the outer path.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], pts({{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(out[2], pts({{2, 2}, {2, 3}, {3, 3}, {3, 2}, {2, 2}}));
}

TEST(ClusterOutlines, SimplifiedSinglePixelCollapses) {
    const auto out = clusters::cluster_outlines(bits({"#"}), true);
    ASSERT_EQ(out.size(), 1u);
    // Simplifying leaves only the start point and its closing repeat, so a path can have no extent
    // at all.
    EXPECT_EQ(out[0], pts({{0, 0}, {0, 0}}));
}

TEST(ClusterOutlines, EmptyImageGivesNothing) {
    EXPECT_TRUE(clusters::cluster_outlines(BinaryImage(3, 2), false).empty());
    EXPECT_TRUE(clusters::cluster_outlines(BinaryImage(0, 0), false).empty());
}

}  // namespace
}  // namespace chromafold
