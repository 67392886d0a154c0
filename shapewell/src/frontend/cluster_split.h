// The one place where the threshold front end splits a bit image into
// connected clusters and crops each to its bounding rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "chromafold/binary_image.h"

namespace shapewell::frontend {

struct SplitCluster {
    chromafold::BinaryImage mask;  // bounding rectangle of the cluster
    int32_t left = 0;
    int32_t top = 0;
    uint64_t pixel_count = 0;
};

// Clusters of set pixels (4-connected unless `diagonal`), in the order the
// clustering returns them. The image must have fewer than 2^32 pixels.
std::vector<SplitCluster> split_clusters(const chromafold::BinaryImage& bits, bool diagonal);

}  // namespace shapewell::frontend
