/*
 * Checks that cloning a segmentation separates its regions and gradients from the source while
 * sharing the image, and that pixel counts depend on the mask alone.
 */
#include "ir/records.h"

#include <gtest/gtest.h>

using namespace shapewell;

// A region pass works on a clone: changing it leaves the cached record whole
// while both keep sharing one image.
TEST(Records, CloneCopiesRegionsDeeplyAndSharesImage) {
    Segmentation cached;
    auto img = std::make_shared<ImageRecord>();
    img->width = 2;
    img->height = 1;
    // Two pixels of four bytes each.
    img->pixels.assign(8, 0);
    cached.image = img;
    Region r;
    r.mask = chromafold::BinaryImage(2, 1);
    r.mask.set(1, 0);
    r.paint = Paint::solid({255, 0, 0, 255});
    cached.regions.push_back(r);
    cached.gradients.push_back(Gradient::linear({{0.0, {0, 0, 0, 255}}, {1.0, {9, 9, 9, 255}}}, 0, 0, 1, 0));

    Segmentation copy = cached.clone();
    copy.regions[0].mask.set(0, 0);
    copy.regions[0].paint = Paint::gradient(0, {1, 2, 3, 255});
    copy.gradients[0].stops[0].offset = 0.5;

    EXPECT_EQ(cached.regions[0].pixel_count(), 1u);
    EXPECT_EQ(copy.regions[0].pixel_count(), 2u);
    EXPECT_TRUE(cached.regions[0].paint.is_solid());
    EXPECT_EQ(cached.gradients[0].stops[0].offset, 0.0);
    // Compares addresses, since equal pixels would also be found in a copied image.
    EXPECT_EQ(cached.image.get(), copy.image.get());
}

TEST(Records, MaskOutsideImageStillCountsEveryBit) {
    Region r;
    r.origin_x = -3;
    r.origin_y = -1;
    r.mask = chromafold::BinaryImage(40, 2);
    for (uint64_t x = 0; x < 40; ++x) r.mask.set(x, 1);
    EXPECT_EQ(r.pixel_count(), 40u);
    EXPECT_FALSE(r.mask.get(-1, 0));
    // Column 40 is one past the end of a fully set row, so clamping to column 39 would give true.
    EXPECT_FALSE(r.mask.get(40, 1));
}
