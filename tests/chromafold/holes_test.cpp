/*
 * Checks hole finding and filling on binary images, where a hole is a group of clear pixels,
 * joined through their sides, that reaches no side of the image. Small drawn shapes pin down exact
 * rectangles and masks, while seeded random images are compared with a plain reference that
 * clusters the complement. The mask, the list of holes and the filled image must tell one story:
 * the mask is the union of the holes, and the filled image is the input plus that mask. The
 * routine for single pieces is held to the results of the general one.
 */
#include "chromafold/holes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace chromafold;

namespace {

// The plain rule: cluster the complement and keep the groups that touch no side.
std::vector<Cluster> holes_plainly(const BinaryImage& image) {
    std::vector<Cluster> out;
    const int64_t w = static_cast<int64_t>(image.width()), h = static_cast<int64_t>(image.height());
    for (Cluster& c : clusters::binary_image_to_clusters(BinaryImage::negative(image), false).clusters) {
        const Rect& r = c.rect;
        // Right and bottom lie one past the last pixel, so a group reaching column 6 of a 7-wide
        // image has right 7, equal to w. Touching a single side is enough to make the group
        // outside.
        if (r.left == 0 || r.top == 0 || r.right == w || r.bottom == h) continue;
        out.push_back(std::move(c));
    }
    return out;
}

// The first row sets the width, so there must be at least one row, and a longer row further down
// would set pixels beyond that width.
BinaryImage from_rows(const std::vector<const char*>& rows) {
    BinaryImage image(std::char_traits<char>::length(rows[0]), rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; rows[y][x] != '\0'; ++x) image.set(x, y, rows[y][x] == '#');
    return image;
}

TEST(Holes, RingAroundOneHoleAndAnOpenBay) {
    const BinaryImage image = from_rows({
        "#####..",
        "#...#.#",
        "#####.#",
        "......#",
    });
    // Column 5 is clear from the top row to the bottom one, so that bay belongs to the outside and
    // must be absent from the mask.
    const BinaryImage mask = clusters::hole_mask(image);
    EXPECT_EQ(mask, from_rows({
                        ".......",
                        ".###...",
                        ".......",
                        ".......",
                    }));
    const clusters::FilledShape h = clusters::fill_holes(image);
    ASSERT_EQ(h.holes.size(), 1u);
    // The hole covers columns 1 to 3 of row 1; the exclusive ends give right 4 and bottom 2.
    EXPECT_EQ(h.holes[0].rect, (Rect{1, 1, 4, 2}));
    EXPECT_EQ(h.filled, from_rows({
                            "#####..",
                            "#####.#",
                            "#####.#",
                            "......#",
                        }));
}

TEST(Holes, DiagonalGapDoesNotLetTheOutsideIn) {
    // The clear pixel in the middle meets the outside only at corners.
    const BinaryImage image = from_rows({
        ".#.",
        "#.#",
        ".#.",
    });
    // If clear pixels joined across corners, the centre would belong to the four outer corner
    // pixels and the count would be 0.
    EXPECT_EQ(clusters::fill_holes(image).holes.size(), 1u);
}

TEST(Holes, MatchesClusteringTheComplement) {
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        // Widths up to 70 cover images on both sides of a 64-pixel boundary, and sizes of 1 give
        // images that cannot hold a hole.
        const uint64_t w = 1 + rng() % 70, h = 1 + rng() % 40;
        const unsigned density = 30 + rng() % 60;  // percent set
        BinaryImage image(w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) image.set(x, y, rng() % 100 < density);
        const std::vector<Cluster> expected = holes_plainly(image);
        const clusters::FilledShape got = clusters::fill_holes(image);
        ASSERT_EQ(got.holes.size(), expected.size()) << "round " << round;
        // Both are built up from the reference's points: the mask starts clear and the filled
        // image starts as the input, so a hole missed or invented shows up in either comparison.
        BinaryImage mask(w, h), filled = image;
        for (size_t i = 0; i < expected.size(); ++i) {
            // Holes are compared index by index, so their order has to match the order in which
            // the complement's groups are found, not just their contents.
            ASSERT_EQ(got.holes[i].rect, expected[i].rect) << "round " << round << " hole " << i;
            ASSERT_EQ(got.holes[i].image, clusters::cluster_bounding_image(expected[i])) << "round " << round;
            for (const ClusterPoint& p : expected[i].points) {
                mask.set(uint64_t(p.x), uint64_t(p.y));
                filled.set(uint64_t(p.x), uint64_t(p.y));
            }
        }
        ASSERT_EQ(clusters::hole_mask(image), mask) << "round " << round;
        ASSERT_EQ(got.filled, filled) << "round " << round;
        // Filling the image in place gives the same.
        const clusters::FilledShape moved = clusters::fill_holes(BinaryImage(image));
        ASSERT_EQ(moved.filled, got.filled) << "round " << round;
        ASSERT_EQ(moved.holes.size(), got.holes.size()) << "round " << round;
        for (size_t i = 0; i < got.holes.size(); ++i) {
            EXPECT_EQ(moved.holes[i].rect, got.holes[i].rect);
            EXPECT_EQ(moved.holes[i].image, got.holes[i].image);
        }
    }
}

TEST(Holes, ShapesWithFewRunsMatchClusteringTheComplement) {
    // Mostly one run per row, now and then two: holes come and go.
    std::mt19937 rng(31);
    for (int round = 0; round < 2000; ++round) {
        const uint64_t w = 1 + rng() % 40, h = 1 + rng() % 10;
        BinaryImage image(w, h);
        for (uint64_t y = 0; y < h; ++y) {
            const int runs = rng() % 5 == 0 ? 2 : 1;
            for (int r = 0; r < runs; ++r) {
                // The run is never empty and never passes the right side: with w 10 and x0 7, x1
                // falls between 8 and 10. Two runs in a row may overlap or touch and so count as
                // one.
                const uint64_t x0 = rng() % w, x1 = x0 + 1 + rng() % (w - x0);
                for (uint64_t x = x0; x < x1; ++x) image.set(x, y);
            }
        }
        const std::vector<Cluster> expected = holes_plainly(image);
        const clusters::FilledShape got = clusters::fill_holes(image);
        ASSERT_EQ(got.holes.size(), expected.size()) << "round " << round;
        BinaryImage mask(w, h), filled = image;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(got.holes[i].rect, expected[i].rect) << "round " << round;
            for (const ClusterPoint& p : expected[i].points) {
                mask.set(uint64_t(p.x), uint64_t(p.y));
                filled.set(uint64_t(p.x), uint64_t(p.y));
            }
        }
        ASSERT_EQ(clusters::hole_mask(image), mask) << "round " << round;
        ASSERT_EQ(got.filled, filled) << "round " << round;
    }
}

// Pieces of random images, wide and narrow (across 64-pixel steps), dense
// and sparse, with and without holes: filling a piece gives what filling
// any image does.
TEST(Holes, PiecesFillAsAnyImage) {
    std::mt19937 rng(57);
    size_t with_holes = 0, without = 0;
    for (int round = 0; round < 1500; ++round) {
        // Every third round allows widths up to 200, so that some pieces can span several 64-pixel
        // steps.
        const uint64_t w = 1 + rng() % (round % 3 == 0 ? 200 : 70), h = 1 + rng() % 30;
        const unsigned density = 40 + rng() % 55;  // percent set
        BinaryImage image(w, h);
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) image.set(x, y, rng() % 100 < density);
        for (clusters::ClusterImage& piece : clusters::binary_image_to_cluster_images(image, 1)) {
            // The general routine, checked against the reference above, serves here as the
            // expected result for each piece.
            const clusters::FilledShape expected = clusters::fill_holes(piece.image);
            const clusters::FilledShape got = clusters::fill_piece_holes(BinaryImage(piece.image));
            ASSERT_EQ(got.filled, expected.filled) << "round " << round;
            ASSERT_EQ(got.holes.size(), expected.holes.size()) << "round " << round;
            for (size_t i = 0; i < got.holes.size(); ++i) {
                ASSERT_EQ(got.holes[i].rect, expected.holes[i].rect) << "round " << round;
                ASSERT_EQ(got.holes[i].image, expected.holes[i].image) << "round " << round;
            }
            // The conditional picks one of the two counters and increments it, once per piece
            // rather than once per image.
            ++(expected.holes.empty() ? without : with_holes);
        }
    }
    // Guards against a hollow pass: if the random images gave almost no pieces of one kind, the
    // comparisons above would say little about that kind.
    EXPECT_GT(with_holes, 200u);
    EXPECT_GT(without, 200u);
}

TEST(Holes, PieceHolesMetOnlyAtCornersOrAcrossWordEdges) {
    // Clear pixels that reach the outside only through a corner, holes of
    // one pixel, and a ring whose rows cross 64-pixel steps.
    const BinaryImage corner = from_rows({
        ".##",
        "#.#",
        "###",
    });
    // The clear centre meets the clear top-left pixel only at a corner, so it is still one
    // enclosed hole.
    EXPECT_EQ(clusters::fill_piece_holes(BinaryImage(corner)).holes.size(), 1u);
    for (const uint64_t w : {3u, 63u, 64u, 65u, 66u, 127u, 128u, 129u}) {
        BinaryImage ring(w, 3);
        for (uint64_t x = 0; x < w; ++x) {
            ring.set(x, 0);
            ring.set(x, 2);
        }
        ring.set(0, 1);
        ring.set(w - 1, 1);
        // A copy is passed because the ring itself is changed and used again below.
        const clusters::FilledShape shape = clusters::fill_piece_holes(BinaryImage(ring));
        ASSERT_EQ(shape.holes.size(), 1u) << w;
        EXPECT_EQ(shape.holes[0].rect, (Rect{1, 1, static_cast<int32_t>(w) - 1, 2})) << w;
        ring.set(w / 2, 1);  // splits the hole in two, or closes it
        // At width 65 the added pixel is at column 32, leaving holes at columns 1 to 31 and 33 to
        // 63. At width 3 it lands on the hole's only pixel, so none remains.
        EXPECT_EQ(clusters::fill_piece_holes(BinaryImage(ring)).holes.size(), w == 3 ? 0u : 2u) << w;
    }
}

TEST(Holes, EmptyAndFullImages) {
    EXPECT_TRUE(clusters::fill_holes(BinaryImage()).holes.empty());
    BinaryImage full(40, 3);
    // Whole words are written, so bits beyond column 39 are set too; left in place, they could
    // upset the comparison of the filled image with this one.
    for (uint32_t& word : full.words()) word = ~0u;
    full = BinaryImage::negative(BinaryImage::negative(full));  // clears the padding bits
    EXPECT_TRUE(clusters::fill_holes(full).holes.empty());
    EXPECT_EQ(clusters::fill_holes(full).filled, full);
    // With every pixel clear, the single group touches all four sides and is therefore outside.
    EXPECT_TRUE(clusters::fill_holes(BinaryImage(5, 5)).holes.empty());
}

}  // namespace
