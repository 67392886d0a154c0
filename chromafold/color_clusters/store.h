// The clusters of one colour clustering, kept compactly: an image can hold
// millions of clusters, so each pixel list is a chain through one array of
// the image's size (merges splice chains) and only the few clusters promoted
// to layers get a list of their own. Shared by the running job and its
// result.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "chromafold/color_clusters/cluster.h"

namespace chromafold::color_clusters::detail {

inline constexpr uint32_t kNoPixel = std::numeric_limits<uint32_t>::max();

struct ClusterStore {
    uint64_t width = 0, height = 0;
    std::vector<uint32_t> cluster_indices;  // per pixel, 0 = none
    std::vector<uint32_t> next;             // per pixel: next pixel of its chain

    // Per cluster slot.
    std::vector<uint32_t> head, tail;
    std::vector<ColorSum> sum;
    std::vector<ColorSum> residue;  // filled when the pixel stage ends
    std::vector<Rect> rect;

    // Promoted layers keep a copy of their pixels (their chain went into the
    // target); lookups only, so map order never shows.
    std::unordered_map<uint32_t, std::vector<uint32_t>> frozen;
    std::unordered_map<uint32_t, std::vector<uint32_t>> holes;

    size_t size() const { return head.size(); }
    uint64_t area(uint32_t k) const { return sum[k].count; }

    void add_slot() {
        head.push_back(kNoPixel);
        tail.push_back(kNoPixel);
        sum.emplace_back();
        rect.emplace_back();
    }
    void reset_slot(uint32_t k) {
        head[k] = tail[k] = kNoPixel;
        sum[k] = ColorSum{};
        rect[k] = Rect{};
    }

    void join(uint32_t k, uint32_t pixel, uint32_t rgba) {
        cluster_indices[pixel] = k;
        next[pixel] = kNoPixel;
        if (tail[k] == kNoPixel) head[k] = pixel; else next[tail[k]] = pixel;
        tail[k] = pixel;
        sum[k].add_pixel(rgba);
        rect[k].add_pixel(static_cast<int32_t>(pixel % width), static_cast<int32_t>(pixel / width));
    }

    // Moves every pixel of `from` to `to` (appended in order), adds the sums
    // and rectangles and empties `from`; holes and residues stay.
    void merge(uint32_t from, uint32_t to) {
        for (uint32_t p = head[from]; p != kNoPixel; p = next[p]) cluster_indices[p] = to;
        if (head[from] != kNoPixel) {
            if (tail[to] == kNoPixel) head[to] = head[from]; else next[tail[to]] = head[from];
            tail[to] = tail[from];
        }
        head[from] = tail[from] = kNoPixel;
        sum[to].add(sum[from]);
        rect[to].merge(rect[from]);
        rect[from] = Rect{};
        sum[from] = ColorSum{};
    }

    template <class F>
    void for_each_pixel(uint32_t k, F&& f) const {
        if (auto it = frozen.find(k); it != frozen.end()) {
            for (uint32_t p : it->second) f(p);
            return;
        }
        for (uint32_t p = head[k]; p != kNoPixel; p = next[p]) f(p);
    }

    uint32_t first_pixel(uint32_t k) const {
        if (auto it = frozen.find(k); it != frozen.end()) return it->second.empty() ? kNoPixel : it->second.front();
        return head[k];
    }

    std::vector<uint32_t> pixels_of(uint32_t k) const {
        std::vector<uint32_t> out;
        out.reserve(sum[k].count);
        for_each_pixel(k, [&](uint32_t p) { out.push_back(p); });
        return out;
    }

    Cluster materialize(uint32_t k) const {
        Cluster c;
        c.indices = pixels_of(k);
        if (auto it = holes.find(k); it != holes.end()) c.holes = it->second;
        c.rect = rect[k];
        c.sum = sum[k];
        if (k < residue.size()) c.residue = residue[k];
        return c;
    }
};

}  // namespace chromafold::color_clusters::detail
