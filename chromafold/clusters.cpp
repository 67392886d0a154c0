#include "chromafold/clusters.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "chromafold/path/simplify.h"

namespace chromafold::clusters {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// Clusters under construction keep their pixels as a linked list through one
// array of the image's size, so that merging splices lists instead of
// copying them; points are laid out once at the end.
struct Building {
    uint32_t head = kNone, tail = kNone;
    uint64_t count = 0;
    Rect rect;
};

}  // namespace

Clusters binary_image_to_clusters(const BinaryImage& image, bool diagonal) {
    const uint64_t width = image.width(), height = image.height();
    const uint64_t total = image.bit_count();
    if (width != 0 && (total / width != height || total >= (uint64_t{1} << 32)))
        throw std::runtime_error("image of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " is too large to cluster");
    Clusters result;
    if (width == 0 || height == 0) return result;

    // Neither array needs clearing: an entry is read only after its pixel
    // joined a cluster, which writes it. Skipping the fill saves a pass over
    // two image-sized arrays.
    const auto index_map = std::make_unique_for_overwrite<uint32_t[]>(total);
    const auto next = std::make_unique_for_overwrite<uint32_t[]>(total);
    std::vector<Building> building;
    uint32_t next_index = 0;

    auto join = [&](uint32_t k, uint64_t n, int32_t x, int32_t y) {
        Building& c = building[k];
        index_map[n] = k;
        const uint32_t p = static_cast<uint32_t>(n);
        next[p] = kNone;
        if (c.tail == kNone)
            c.head = p;
        else
            next[c.tail] = p;
        c.tail = p;
        ++c.count;
        c.rect.add_pixel(x, y);
    };
    auto merge = [&](uint32_t from, uint32_t to) {
        Building& a = building[from];
        Building& b = building[to];
        for (uint32_t p = a.head; p != kNone; p = next[p]) index_map[p] = to;
        if (a.head != kNone) {
            if (b.tail == kNone)
                b.head = a.head;
            else
                next[b.tail] = a.head;
            b.tail = a.tail;
        }
        b.count += a.count;
        b.rect.merge(a.rect);
        a = Building{};
    };

    const std::vector<uint32_t>& words = image.words();
    for (uint64_t y = 0; y < height; ++y) {
        bool left = false;  // bit of (x - 1, y)
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t n = y * width + x;
            if (!diagonal && (n & 31) == 0 && x + 32 <= width && words[n >> 5] == 0) {
                // 32 clear pixels in this row: nothing joins or merges there.
                x += 31;
                left = false;
                continue;
            }
            const bool c = image.get_index(n);
            const bool l = left;
            left = c;
            if (!c && !diagonal) continue;
            const bool u = y > 0 && image.get_index(n - width);
            const bool ul = diagonal && x > 0 && y > 0 && image.get_index(n - width - 1);
            uint32_t cu = u ? index_map[n - width] : 0;
            uint32_t cl = l ? index_map[n - 1] : 0;
            const uint32_t cul = ul ? index_map[n - width - 1] : 0;
            if (u && l && cu != cl) {
                if (building[cl].count <= building[cu].count) {
                    merge(cl, cu);
                    if (cl + 1 == next_index && building.size() == next_index) --next_index;
                    cl = cu;
                } else {
                    merge(cu, cl);
                    cu = cl;
                }
            }
            if (!c) continue;
            const int32_t xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
            result.rect.add_pixel(xi, yi);
            if (u)
                join(cu, n, xi, yi);
            else if (l)
                join(cl, n, xi, yi);
            else if (ul)
                join(cul, n, xi, yi);
            else {
                if (next_index < building.size())
                    building[next_index] = Building{};
                else
                    building.emplace_back();
                join(next_index, n, xi, yi);
                ++next_index;
            }
        }
    }

    for (const Building& b : building) {
        if (b.count == 0) continue;
        Cluster out;
        out.rect = b.rect;
        out.points.reserve(b.count);
        for (uint32_t p = b.head; p != kNone; p = next[p])
            out.points.push_back({static_cast<int32_t>(p % width), static_cast<int32_t>(p / width)});
        result.clusters.push_back(std::move(out));
    }
    return result;
}

BinaryImage cluster_bounding_image(const Cluster& cluster) {
    const Rect& r = cluster.rect;
    const int64_t w = r.width() > 0 ? r.width() : 0;
    const int64_t h = r.height() > 0 ? r.height() : 0;
    BinaryImage out(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
    for (const ClusterPoint& p : cluster.points) {
        const int64_t x = static_cast<int64_t>(p.x) - r.left;
        const int64_t y = static_cast<int64_t>(p.y) - r.top;
        if (x < 0 || y < 0 || x >= w || y >= h) throw std::logic_error("cluster point outside its rectangle");
        out.set(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    }
    return out;
}

std::vector<path::PixelPath> cluster_outlines(const BinaryImage& image, bool simplify) {
    struct Record {
        BinaryImage image;
        int32_t dx = 0, dy = 0;
    };
    std::vector<Record> records;
    records.push_back({image, 0, 0});

    const Clusters clear = binary_image_to_clusters(BinaryImage::negative(image), false);
    const int64_t width = static_cast<int64_t>(image.width()), height = static_cast<int64_t>(image.height());
    for (const Cluster& hole : clear.clusters) {
        const Rect& r = hole.rect;
        if (r.left == 0 || r.top == 0 || r.right == width || r.bottom == height) continue;
        for (const ClusterPoint& p : hole.points)
            records.front().image.set(static_cast<uint64_t>(p.x), static_cast<uint64_t>(p.y));
        records.push_back({cluster_bounding_image(hole), r.left, r.top});
    }

    std::vector<path::PixelPath> out;
    for (size_t i = 0; i < records.size(); ++i) {
        path::PixelPath p = path::simplify::outline_to_path(records[i].image, i == 0, simplify);
        if (p.empty()) continue;
        for (path::LatticePoint& q : p) {
            q.x = static_cast<int32_t>(static_cast<uint32_t>(q.x) + static_cast<uint32_t>(records[i].dx));
            q.y = static_cast<int32_t>(static_cast<uint32_t>(q.y) + static_cast<uint32_t>(records[i].dy));
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace chromafold::clusters
