// Binary clusters: a bit image split into its connected groups of set
// pixels, the bit image of one cluster, and a shape's outlines (outer
// boundary clockwise, then each hole counter-clockwise).
#pragma once

#include <cstdint>
#include <vector>

#include "chromafold/binary_image.h"
#include "chromafold/path/types.h"
#include "chromafold/rect.h"

namespace chromafold {

struct ClusterPoint {
    int32_t x = 0, y = 0;
    friend bool operator==(const ClusterPoint&, const ClusterPoint&) = default;
};

struct Cluster {
    std::vector<ClusterPoint> points;  // in the order they joined
    Rect rect;                         // bounding box of the points
};

struct Clusters {
    std::vector<Cluster> clusters;
    Rect rect;  // bounding box of every set pixel
};

namespace clusters {

// The groups of set pixels connected through an edge (and, with `diagonal`,
// through a corner), in the order their first pixel was met, row-major;
// when two groups meet the smaller joins the larger. Throws
// std::runtime_error for images of 2^32 pixels or more.
Clusters binary_image_to_clusters(const BinaryImage& image, bool diagonal);

// The edge-connected groups of binary_image_to_clusters(image, false), in
// the same order, each as a bit image of its rectangle, leaving out groups of
// fewer than `min_count` pixels; no point lists are made. Throws
// std::runtime_error for images of 2^32 pixels or more.
struct ClusterImage {
    BinaryImage image;
    Rect rect;
    uint64_t count = 0;  // set pixels
};
std::vector<ClusterImage> binary_image_to_cluster_images(const BinaryImage& image, uint64_t min_count);

// True for the common region mask whose set pixels form one run per row,
// each sharing a column with the run above, filling the image's rectangle:
// binary_image_to_cluster_images(image, 1) then gives one cluster image
// equal to `image` itself, and the shape has no hole. Other shapes give
// false even when they are one piece. `count` gets the set pixels. Lets a
// caller use the image as it is instead of a copy. Throws like
// binary_image_to_cluster_images.
bool is_own_cluster_image(const BinaryImage& image, uint64_t& count);

// True when binary_image_to_cluster_images(image, 1) gives one cluster image
// equal to `image` itself: one edge-connected group over the image's whole
// rectangle, holes allowed. Decided for images up to 64 pixels wide, false
// for wider ones; may also give false for shapes that wind back and forth
// many times. Never true for any other image. `count` gets the set pixels
// when true. Throws like binary_image_to_cluster_images.
bool is_whole_piece(const BinaryImage& image, uint64_t& count);

// Bit image of the cluster's rectangle with its points set. Throws
// std::logic_error for a point outside the rectangle.
BinaryImage cluster_bounding_image(const Cluster& cluster);

// The outer boundary of the image's shape walked clockwise with its holes
// filled, then every hole (a 4-connected group of clear pixels touching no
// image edge) walked counter-clockwise, in image coordinates; staircases
// removed and area-simplified when `simplify` is set.
std::vector<path::PixelPath> cluster_outlines(const BinaryImage& image, bool simplify);

}  // namespace clusters
}  // namespace chromafold
