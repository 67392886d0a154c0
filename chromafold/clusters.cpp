#include "chromafold/clusters.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "chromafold/holes.h"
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

// One pixel at a time; used for corner joins, where clear pixels take part
// in merges too.
Clusters pixel_clusters(const BinaryImage& image, bool diagonal) {
    const uint64_t width = image.width(), height = image.height();
    const uint64_t total = image.bit_count();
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

void check_size(const BinaryImage& image) {
    const uint64_t width = image.width(), height = image.height();
    const uint64_t total = image.bit_count();
    if (width != 0 && (total / width != height || total >= (uint64_t{1} << 32)))
        throw std::runtime_error("image of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " is too large to cluster");
}

// Edge-connected groups a run of set pixels at a time. The per-pixel scan
// merges where a pixel's upper and left neighbours lie in different groups,
// the smaller (or equal) joining the larger; those places are the first
// pixel of each run above that a run overlaps past its own first pixel, and
// the sizes there are known from whole stretches. So merges, slot reuse and
// joining order come out exactly as in the per-pixel scan, with no
// image-sized array: a group's points are a chain of row stretches, and runs
// above find their group through parent links.
class RunLabeller {
public:
    struct Stretch {
        uint32_t y, x0, x1, next;
    };
    struct Group {
        uint32_t parent, order, head, tail;
        uint64_t count;
    };

    explicit RunLabeller(const BinaryImage& image) {
        const uint64_t width = image.width(), height = image.height();
        if (width == 0 || height == 0) return;
        const uint32_t* words = image.words().data();
        std::vector<Run> above, row;
        for (uint64_t y = 0; y < height; ++y) {
            row.clear();
            const uint64_t begin = y * width, end = begin + width;
            size_t j = 0;
            for (uint64_t n = begin;;) {
                const uint64_t a = next_bit(words, n, end, true);
                if (a == end) break;
                const uint64_t b = next_bit(words, a, end, false);
                label_run(static_cast<uint32_t>(y), static_cast<uint32_t>(a - begin),
                          static_cast<uint32_t>(b - begin), above, j, row);
                n = b;
            }
            std::swap(above, row);
        }
    }

    // Live groups in slot order.
    std::vector<uint32_t> in_order() const {
        std::vector<uint32_t> by_slot(slot_count_, kNone);
        for (uint32_t g = 0; g < groups_.size(); ++g)
            if (groups_[g].count != 0) by_slot[groups_[g].order] = g;
        std::erase(by_slot, kNone);
        return by_slot;
    }

    const Group& group(uint32_t g) const { return groups_[g]; }

    template <class F>
    void for_each_stretch(uint32_t g, F&& f) const {
        for (uint32_t p = groups_[g].head; p != kNone; p = stretches_[p].next) f(stretches_[p]);
    }

    Rect rect(uint32_t g) const {
        Rect r;
        for_each_stretch(g, [&](const Stretch& p) {
            r.add_pixel(static_cast<int32_t>(p.x0), static_cast<int32_t>(p.y));
            r.add_pixel(static_cast<int32_t>(p.x1 - 1), static_cast<int32_t>(p.y));
        });
        return r;
    }

    // The group's pixels set in a bit image of its rectangle.
    BinaryImage image(uint32_t g, const Rect& r) const {
        const uint64_t w = static_cast<uint64_t>(r.width());
        BinaryImage out(w, static_cast<uint64_t>(r.height()));
        std::vector<uint32_t>& words = out.words();
        for_each_stretch(g, [&](const Stretch& p) {
            set_bits(words, (p.y - static_cast<uint64_t>(r.top)) * w + (p.x0 - static_cast<uint64_t>(r.left)),
                     p.x1 - p.x0);
        });
        return out;
    }

private:
    struct Run {
        uint32_t x0, x1, group;
    };

    uint32_t find(uint32_t g) {
        while (groups_[g].parent != g) {
            groups_[g].parent = groups_[groups_[g].parent].parent;
            g = groups_[g].parent;
        }
        return g;
    }

    uint32_t new_group() {
        const uint32_t g = static_cast<uint32_t>(groups_.size());
        groups_.push_back({g, next_slot_, kNone, kNone, 0});
        if (next_slot_ == slot_count_) ++slot_count_;
        ++next_slot_;
        return g;
    }

    void add_stretch(uint32_t g, uint32_t y, uint32_t x0, uint32_t x1) {
        const uint32_t p = static_cast<uint32_t>(stretches_.size());
        stretches_.push_back({y, x0, x1, kNone});
        Group& gr = groups_[g];
        if (gr.tail == kNone)
            gr.head = p;
        else
            stretches_[gr.tail].next = p;
        gr.tail = p;
        gr.count += x1 - x0;
    }

    void merge(uint32_t from, uint32_t to) {
        Group& a = groups_[from];
        Group& b = groups_[to];
        a.parent = to;
        if (a.head != kNone) {
            if (b.tail == kNone)
                b.head = a.head;
            else
                stretches_[b.tail].next = a.head;
            b.tail = a.tail;
        }
        b.count += a.count;
        a.count = 0;
        a.head = a.tail = kNone;
    }

    void label_run(uint32_t y, uint32_t x0, uint32_t x1, const std::vector<Run>& above, size_t& j,
                   std::vector<Run>& row) {
        while (j < above.size() && above[j].x1 <= x0) ++j;
        size_t k = j;
        uint32_t r;
        if (k < above.size() && above[k].x0 <= x0)
            r = find(above[k++].group);
        else
            r = new_group();
        uint32_t start = x0;
        for (; k < above.size() && above[k].x0 < x1; ++k) {
            const uint32_t u = find(above[k].group);
            if (u == r) continue;
            const uint32_t x = above[k].x0;  // past x0: its left neighbour is in r
            add_stretch(r, y, start, x);
            start = x;
            if (groups_[r].count <= groups_[u].count) {
                if (groups_[r].order + 1 == next_slot_ && slot_count_ == next_slot_) --next_slot_;
                merge(r, u);
                r = u;
            } else {
                merge(u, r);
            }
        }
        add_stretch(r, y, start, x1);
        row.push_back({x0, x1, r});
    }

    std::vector<Group> groups_;
    std::vector<Stretch> stretches_;
    uint32_t next_slot_ = 0, slot_count_ = 0;
};

}  // namespace

Clusters binary_image_to_clusters(const BinaryImage& image, bool diagonal) {
    check_size(image);
    if (diagonal) return pixel_clusters(image, diagonal);
    Clusters result;
    const RunLabeller labels(image);
    for (uint32_t g : labels.in_order()) {
        Cluster out;
        out.rect = labels.rect(g);
        out.points.reserve(labels.group(g).count);
        labels.for_each_stretch(g, [&](const RunLabeller::Stretch& p) {
            for (uint32_t x = p.x0; x < p.x1; ++x)
                out.points.push_back({static_cast<int32_t>(x), static_cast<int32_t>(p.y)});
        });
        result.rect.merge(out.rect);
        result.clusters.push_back(std::move(out));
    }
    return result;
}

namespace {

// One run of set pixels per row, each sharing a column with the run of the
// row above, and no empty row between two that are not: then the set
// pixels form one edge-connected group (or none). Gives its rectangle and
// pixel count; false for any other image.
bool one_stacked_run_per_row(const BinaryImage& image, Rect& rect, uint64_t& count) {
    const uint64_t width = image.width(), height = image.height();
    const uint32_t* words = image.words().data();
    rect = Rect{};
    count = 0;
    bool started = false, ended = false;
    uint64_t above_x0 = 0, above_x1 = 0;
    for (uint64_t y = 0; y < height; ++y) {
        const uint64_t begin = y * width, end = begin + width;
        const uint64_t a = next_bit(words, begin, end, true);
        if (a == end) {
            ended = started;
            continue;
        }
        if (ended) return false;
        const uint64_t b = next_bit(words, a, end, false);
        if (next_bit(words, b, end, true) != end) return false;
        const uint64_t x0 = a - begin, x1 = b - begin;
        if (started && !(x0 < above_x1 && above_x0 < x1)) return false;
        const Rect row{static_cast<int32_t>(x0), static_cast<int32_t>(y), static_cast<int32_t>(x1),
                       static_cast<int32_t>(y + 1)};
        rect.merge(row);
        count += x1 - x0;
        above_x0 = x0;
        above_x1 = x1;
        started = true;
    }
    return true;
}

}  // namespace

namespace {

enum class Shortcut : uint8_t { None, Empty, Whole };

// The common region mask: one group filling the image's extent, which is
// then the group's own bit image (Whole); or too few pixels for any group
// to count (Empty). `count` is set for Whole.
Shortcut shortcut_of(const BinaryImage& image, uint64_t min_count, uint64_t& count) {
    Rect rect;
    count = 0;
    if (!one_stacked_run_per_row(image, rect, count)) return Shortcut::None;
    if (count == 0 || count < min_count) return Shortcut::Empty;
    const uint64_t tail = image.bit_count() & 31;
    const bool clean_padding = tail == 0 || (image.words().back() >> tail) == 0;  // copies compare equal
    if (clean_padding &&
        rect == Rect{0, 0, static_cast<int32_t>(image.width()), static_cast<int32_t>(image.height())})
        return Shortcut::Whole;
    return Shortcut::None;
}

}  // namespace

bool is_own_cluster_image(const BinaryImage& image, uint64_t& count) {
    check_size(image);
    return shortcut_of(image, 1, count) == Shortcut::Whole;
}

namespace {

// Set pixels of row bits x joined to the set pixels s (within x) along
// the row: up through the carry of an addition, down by doubling steps.
uint64_t row_fill(uint64_t s, uint64_t x) {
    const uint64_t up = (((x + s) ^ x) & x) | s;
    uint64_t down = s, g = x;
    for (unsigned k = 1; k < 64; k *= 2) {
        down |= g & (down >> k);
        g &= g >> k;
    }
    return up | down;
}

// Rows of at most 64 pixels: the group of the first set pixel spread down
// and up the rows until nothing joins it, then compared with every set
// pixel. Shapes that wind back and forth many times are left to the
// labeller (false).
bool narrow_whole_piece(const BinaryImage& image, uint64_t& count) {
    const uint64_t w = image.width(), h = image.height();
    const uint32_t* words = image.words().data();
    const size_t word_count = image.words().size();
    thread_local std::vector<uint64_t> rows, reached;
    rows.resize(h);
    reached.assign(h, 0);
    uint64_t any = 0;
    count = 0;
    for (uint64_t y = 0; y < h; ++y) {
        const uint64_t v = bits_at(words, word_count, y * w, w);
        rows[y] = v;
        any |= v;
        count += static_cast<uint64_t>(std::popcount(v));
    }
    // The group must reach every side of the rectangle.
    if (rows[0] == 0 || rows[h - 1] == 0 || (any & 1) == 0 || (any >> (w - 1)) == 0) return false;
    reached[0] = row_fill(rows[0] & (~rows[0] + 1), rows[0]);
    constexpr int kMaxSweeps = 8;
    for (int sweep = 0;; ++sweep) {
        if (sweep == kMaxSweeps) return false;
        bool changed = false;
        const auto spread = [&](uint64_t y, uint64_t from) {
            const uint64_t s = reached[y] | (reached[from] & rows[y]);
            if (s == reached[y]) return;
            reached[y] = row_fill(s, rows[y]);
            changed = true;
        };
        for (uint64_t y = 1; y < h; ++y) spread(y, y - 1);
        for (uint64_t y = h - 1; y-- > 0;) spread(y, y + 1);
        if (!changed) break;
    }
    for (uint64_t y = 0; y < h; ++y)
        if (reached[y] != rows[y]) return false;
    return true;
}

}  // namespace

bool is_whole_piece(const BinaryImage& image, uint64_t& count) {
    check_size(image);
    count = 0;
    const uint64_t w = image.width(), h = image.height();
    if (w == 0 || h == 0 || w > 64) return false;
    const uint64_t tail = image.bit_count() & 31;
    if (tail != 0 && (image.words().back() >> tail) != 0) return false;  // copies would compare unequal
    return narrow_whole_piece(image, count);
}

std::vector<ClusterImage> binary_image_to_cluster_images(const BinaryImage& image, uint64_t min_count) {
    check_size(image);
    std::vector<ClusterImage> out;
    uint64_t count = 0;
    switch (shortcut_of(image, min_count, count)) {
        case Shortcut::Empty:
            return out;
        case Shortcut::Whole:
            out.push_back(ClusterImage{
                image, Rect{0, 0, static_cast<int32_t>(image.width()), static_cast<int32_t>(image.height())},
                count});
            return out;
        case Shortcut::None:
            break;
    }
    const RunLabeller labels(image);
    for (uint32_t g : labels.in_order()) {
        const uint64_t count = labels.group(g).count;
        if (count < min_count) continue;
        ClusterImage c;
        c.rect = labels.rect(g);
        c.image = labels.image(g, c.rect);
        c.count = count;
        out.push_back(std::move(c));
    }
    return out;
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
    FilledShape shape = fill_holes(image);
    std::vector<Record> records;
    records.push_back({std::move(shape.filled), 0, 0});
    for (ClusterImage& hole : shape.holes)
        records.push_back({std::move(hole.image), hole.rect.left, hole.rect.top});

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
