// Interim clustering: one row-major pass with an index map, merging the
// smaller cluster into the larger and reusing the slot of a cluster merged
// away right after it was made. Kept here until the shared clustering of
// chromafold is available; only this file needs to change then.
#include "frontend/cluster_split.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace shapewell::frontend {
namespace {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // Bounds are half-open, so a box over one pixel at (3, 5) is {3, 5, 4, 6} and only a box with
    // neither width nor height counts as empty.
    bool empty() const { return left == right && top == bottom; }
};

// Image coordinates of the member pixels with their bounding box. A cluster merged into another
// keeps its slot but has no points left.
struct Cluster {
    std::vector<std::pair<int32_t, int32_t>> points;
    Rect rect;
};

void grow(Rect& r, int32_t x, int32_t y) {
    if (r.empty()) {
        r = {x, y, x + 1, y + 1};
        return;
    }
    // The box is at least one pixel wide and high here, so a coordinate can pass only one of its
    // two sides, and the else branches lose nothing.
    if (x < r.left) r.left = x;
    else if (x + 1 > r.right) r.right = x + 1;
    if (y < r.top) r.top = y;
    else if (y + 1 > r.bottom) r.bottom = y + 1;
}

}  // namespace

std::vector<SplitCluster> split_clusters(const chromafold::BinaryImage& bits, bool diagonal) {
    const uint64_t w = bits.width(), h = bits.height();
    // Both sides are bounded first so that w * h cannot wrap in 64 bits. The product must stay
    // below 2^32 because cluster indices are 32-bit and each pixel could start a cluster.
    if (w != 0 && h != 0 && (w >= (uint64_t{1} << 32) || h >= (uint64_t{1} << 32) || w * h >= (uint64_t{1} << 32)))
        throw std::runtime_error("image of " + std::to_string(w) + "x" + std::to_string(h) + " is too large to cluster");
    std::vector<SplitCluster> out;
    if (w == 0 || h == 0) return out;

    // Clear pixels hold 0, which is also the first cluster's index, so a label means something
    // only where the pixel's bit is set.
    std::vector<uint32_t> map(w * h, 0);
    std::vector<Cluster> clusters;
    uint32_t next = 0;
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t p = y * w + x;
            const bool c = bits.get_index(p);
            // With diagonal joining, a clear pixel is still visited: its upper and left neighbours
            // touch at a corner, and this is the only place where that pair is joined.
            if (!c && !diagonal) continue;
            const bool u = y > 0 && bits.get_index(p - w);
            const bool l = x > 0 && bits.get_index(p - 1);
            const bool ul = diagonal && x > 0 && y > 0 && bits.get_index(p - w - 1);
            uint32_t cu = y > 0 ? map[p - w] : 0;
            uint32_t cl = x > 0 ? map[p - 1] : 0;
            const uint32_t cul = (x > 0 && y > 0) ? map[p - w - 1] : 0;
            if (u && l && cu != cl) {
                const bool l_goes = clusters[cl].points.size() <= clusters[cu].points.size();
                const uint32_t from = l_goes ? cl : cu;
                const uint32_t into = l_goes ? cu : cl;
                Cluster& a = clusters[from];
                Cluster& b = clusters[into];
                // Every pixel of the absorbed cluster is relabelled at once, so no label in the
                // map refers to an emptied slot.
                for (auto [px, py] : a.points) map[static_cast<uint64_t>(py) * w + static_cast<uint64_t>(px)] = into;
                b.points.insert(b.points.end(), a.points.begin(), a.points.end());
                a.points.clear();
                a.points.shrink_to_fit();
                if (!a.rect.empty()) {
                    if (b.rect.empty()) {
                        b.rect = a.rect;
                    } else {
                        b.rect.left = std::min(b.rect.left, a.rect.left);
                        b.rect.top = std::min(b.rect.top, a.rect.top);
                        b.rect.right = std::max(b.rect.right, a.rect.right);
                        b.rect.bottom = std::max(b.rect.bottom, a.rect.bottom);
                    }
                }
                // Gives back at most one slot at a time, and only the newest. With (1,0), (0,1)
                // and (1,1) set, (0,1) opens cluster 1, (1,1) merges it into 0, and next falls
                // from 2 to 1.
                if (l_goes && next > 0 && cl == next - 1 && clusters.size() == next) --next;
                // The label cul may be stale after a merge, but it is read only when neither the
                // upper nor the left pixel is set.
                cu = cl = into;
            }
            if (!c) continue;
            const int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
            uint32_t k;
            if (u) k = cu;
            else if (l) k = cl;
            else if (ul) k = cul;
            else {
                Cluster fresh;
                fresh.points.emplace_back(xi, yi);
                fresh.rect = {xi, yi, xi + 1, yi + 1};
                // A slot given back by a merge is still in the vector and is overwritten, which
                // also decides the new cluster's place in the output.
                if (next < clusters.size()) clusters[next] = std::move(fresh);
                else clusters.push_back(std::move(fresh));
                map[p] = next++;
                continue;
            }
            map[p] = k;
            clusters[k].points.emplace_back(xi, yi);
            grow(clusters[k].rect, xi, yi);
        }
    }

    for (const Cluster& cl : clusters) {
        if (cl.points.empty()) continue;
        SplitCluster s;
        s.left = cl.rect.left;
        s.top = cl.rect.top;
        s.pixel_count = cl.points.size();
        s.mask = chromafold::BinaryImage(static_cast<uint64_t>(cl.rect.right - cl.rect.left),
                                         static_cast<uint64_t>(cl.rect.bottom - cl.rect.top));
        // Only the cluster's own pixels are set, as boxes of different clusters can overlap.
        for (auto [px, py] : cl.points)
            s.mask.set(static_cast<uint64_t>(px - cl.rect.left), static_cast<uint64_t>(py - cl.rect.top));
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace shapewell::frontend
