// The colour-clustering job. Stage 1 groups pixels of nearly equal colour
// into connected clusters, a batch of pixels per step; stage 2 visits the
// clusters by area, smallest first, merging each into its most similar
// neighbour and promoting large, distinct ones to layers of their own; stage
// 3 is done. A caller ticks until stage() is 3 and may poll for cancellation
// and report progress between ticks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chromafold/color_clusters/builder.h"
#include "chromafold/color_clusters/container.h"
#include "chromafold/color_clusters/store.h"

namespace chromafold::color_clusters {

class Runner {
public:
    uint32_t stage() const { return stage_; }
    uint64_t iteration() const { return iteration_; }

    // One step of the current stage; nothing once finished.
    void tick();
    // Once *flag (kept, not owned; may be null) is non-zero, the step under
    // way ends within a few thousand clusters and the job is given up: no
    // later step does anything, stage() never reaches 3. For a caller that
    // polls the same flag between ticks and then drops the job.
    void stop_when(const std::atomic<uint8_t>* flag) { stop_ = flag; }
    // Whole percent: 0..50 over the pixels, 50..100 over the area groups.
    uint32_t progress() const;
    // Stage 3 only (std::logic_error otherwise): the clusters, with the empty
    // ones left out of the output list. Consumes the job.
    ClusterContainer result() &&;

    // Inspection, for tests and diagnostics.
    size_t cluster_count() const { return store_.size(); }
    Cluster cluster(uint32_t k) const { return store_.materialize(k); }
    const std::vector<uint32_t>& cluster_indices() const { return store_.cluster_indices; }
    const std::vector<uint32_t>& output() const { return output_; }
    std::vector<std::pair<uint64_t, uint64_t>> area_groups() const;

    // Moves from's pixels (in order) into to, adds its sums and rectangle to
    // to's and empties from; holes and residues are left as they are.
    void merge_clusters(uint32_t from, uint32_t to) { store_.merge(from, to); }
    // Area from which a cluster's pixels are read from a kept list rather
    // than its chain; the result is the same either way.
    void set_listed_area(uint64_t area) { listed_area_ = std::max<uint64_t>(area, 1); }

private:
    friend Runner builder::start(Builder builder);

    struct Group {
        uint64_t count = 0;
        std::vector<uint32_t> members;  // clusters that reached this area, maybe since grown
    };

    Runner() = default;
    void pixel_step();
    void end_pixel_stage();
    void group_step();
    void process_group(uint64_t area, Group& group);
    void process_cluster(uint32_t k, uint64_t area);
    void enter_group(uint32_t k);
    Group* find_group(uint64_t area);
    Group& group_at(uint64_t area);
    const std::vector<uint32_t>& candidates_of(uint32_t k);
    uint64_t perimeter_of(uint32_t k);  // k without holes, right after candidates_of(k)
    bool keyed() const { return key_ != 0; }
    bool stopping() {
        if (stop_ && stop_->load(std::memory_order_relaxed) != 0) stopped_ = true;
        return stopped_;
    }

    image::format::Rgba8Image image_;
    const uint8_t* pixels_ = nullptr;  // image_'s pixels, or the builder's view
    uint32_t key_alpha_below_ = 0;
    int shift_ = 0;
    uint32_t tolerance_ = 1;
    uint64_t min_area_ = 0, max_area_ = 0;
    int64_t layer_difference_ = 0;
    uint64_t hole_neighbour_limit_ = 1;
    uint64_t batch_size_ = 1;
    uint64_t listed_area_ = 16;  // below it, chains are short and mostly run along rows
    uint32_t key_ = 0;
    bool diagonal_ = false;

    uint32_t stage_ = 1;
    uint64_t iteration_ = 0;
    uint64_t pixel_count_ = 0;
    uint32_t next_index_ = 1;
    detail::ClusterStore store_;
    std::map<uint64_t, Group> groups_;
    std::vector<Group*> small_groups_;                   // by area, below its size
    std::unordered_map<uint64_t, Group*> large_groups_;  // the rest
    uint64_t next_area_ = 0;                             // area of the group at index iteration_ in stage 2
    std::vector<uint32_t> output_;

    std::vector<uint64_t> row_;         // pixel stage: spread colours of the row above, see pixel_step
    std::vector<uint32_t> candidates_;  // reused by every neighbour search
    std::vector<uint32_t> members_;     // a small cluster's pixels, in chain order
    bool all_listed_ = false;  // whether all live clusters have lists: every visit from then on reads one
    std::vector<uint64_t> member_marks_;  // a bit per cluster, for ordering a large group's members
    std::vector<uint64_t> seen_;          // a bit per cluster, set while a neighbour search has seen it
    std::vector<bool> has_lifted_;  // per cluster: whether store_.lifted has an entry, saving most lookups
    const std::atomic<uint8_t>* stop_ = nullptr;
    bool stopped_ = false;
};

}  // namespace chromafold::color_clusters
