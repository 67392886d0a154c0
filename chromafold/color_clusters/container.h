// The result of a finished colour clustering: the image, every cluster slot,
// the cluster index of every pixel and the finished clusters in finishing
// order.
#pragma once

#include <cstdint>
#include <vector>

#include "chromafold/color_clusters/cluster.h"
#include "chromafold/color_clusters/store.h"
#include "chromafold/image/format.h"

namespace chromafold::color_clusters {

class ClusterContainer {
public:
    ClusterContainer(image::format::Rgba8Image image, detail::ClusterStore store,
                     std::vector<uint32_t> output)
        : image_(std::move(image)), store_(std::move(store)), output_(std::move(output)) {}

    // Without pixels when the job read a view (Builder::from_view).
    const image::format::Rgba8Image& image() const { return image_; }
    uint64_t width() const { return store_.width; }
    uint64_t height() const { return store_.height; }
    const std::vector<uint32_t>& cluster_indices() const { return store_.cluster_indices; }
    // Finished clusters, none of them empty, in the order they finished.
    const std::vector<uint32_t>& output() const { return output_; }

    size_t cluster_count() const { return store_.size(); }
    // Cluster slot k laid out in full (pixels, holes, rectangle, sums).
    Cluster cluster(uint32_t k) const { return store_.materialize(k); }
    // Parts of cluster(k) without laying out its pixel lists: the residue,
    // and cluster::to_binary_image(cluster(k), width(), false) with the
    // rectangle written to `rect`.
    ColorSum residue(uint32_t k) const { return store_.residue(k); }
    BinaryImage mask(uint32_t k, Rect& rect) const { return store_.mask(k, rect); }

private:
    image::format::Rgba8Image image_;
    detail::ClusterStore store_;
    std::vector<uint32_t> output_;
};

}  // namespace chromafold::color_clusters
