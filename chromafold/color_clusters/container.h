// The result of a finished colour clustering: the image, every cluster slot,
// the cluster index of every pixel and the finished clusters in finishing
// order.
#pragma once

#include <algorithm>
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

    // Asks ahead for what residue(k) and mask(k) read first, one link of
    // its chain of records per step: 0 the slot and list index, 1 the list
    // record, 2 the first segment, 3 that segment's first entries. A step
    // reads what the step before asked for, so a caller going through many
    // clusters takes each step a few clusters ahead of the last. Hints only.
    // Inlined where it is called: out of line it would read as a call
    // without effect, which the compiler drops.
    [[gnu::always_inline]] void read_ahead(uint32_t k, int step) const {
        using Store = detail::ClusterStore;
        const Store& s = store_;
        // Each step loads only what the step before asked for.
        switch (step) {
            case 0:
                __builtin_prefetch(&s.cells[k]);
                if (!s.list_of.empty()) __builtin_prefetch(&s.list_of[k]);
                break;
            case 1:
                if (s.has_list(k)) __builtin_prefetch(&s.list_record(k));
                break;
            case 2:
                if (s.has_list(k)) {
                    const uint32_t first = s.list_record(k).first;
                    if (first != Store::kNoSegment) __builtin_prefetch(&s.segments[first]);
                }
                break;
            default:
                if (s.has_list(k)) {
                    const uint32_t first = s.list_record(k).first;
                    if (first == Store::kNoSegment) break;
                    const Store::Segment& g = s.segments[first];
                    for (uint32_t i = 0; i < std::min<uint32_t>(g.size, 128); i += 16)
                        __builtin_prefetch(s.listed.get() + g.begin + i);
                }
                break;
        }
    }

private:
    image::format::Rgba8Image image_;
    detail::ClusterStore store_;
    std::vector<uint32_t> output_;
};

}  // namespace chromafold::color_clusters
