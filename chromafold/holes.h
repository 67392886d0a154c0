// Holes of a bit image: the groups of clear pixels, connected through an
// edge, that touch no side of the image. Found from runs of clear pixels
// instead of clustering the whole complement, which is mostly set for the
// thin shapes whose holes are wanted.
#pragma once

#include <vector>

#include "chromafold/binary_image.h"
#include "chromafold/clusters.h"

namespace chromafold::clusters {

// The image's holes as a bit image of its size.
BinaryImage hole_mask(const BinaryImage& image);

// The shape with its holes set, and every hole as a bit image of its
// rectangle, in the order and with the rectangles that clustering the
// complement gives them (the holes are whole groups of it, and the order of
// groups does not depend on the others).
struct FilledShape {
    BinaryImage filled;
    std::vector<ClusterImage> holes;
};
FilledShape fill_holes(const BinaryImage& image);
FilledShape fill_holes(BinaryImage&& image);  // reuses the image as `filled`

// fill_holes of an image whose set pixels are one edge-connected group (a
// piece of binary_image_to_cluster_images), which tells a piece without
// holes from a few counts per row; other images may give wrong results.
FilledShape fill_piece_holes(BinaryImage&& piece);

// Whether such a piece has a hole.
bool piece_has_holes(const BinaryImage& piece);

}  // namespace chromafold::clusters
