// The clusters of one colour clustering, kept compactly: an image can hold
// millions of clusters, so each pixel list is a chain through one array of
// the image's size (merges splice chains). In the grouping stage, clusters
// that grew large also get their pixels copied into one stretch of a shared
// array, so that their repeated visits read memory in a row instead of
// following links that jump across the image. Shared by the running job and
// its result.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "chromafold/color_clusters/cluster.h"

namespace chromafold::color_clusters::detail {

inline constexpr uint32_t kNoPixel = std::numeric_limits<uint32_t>::max();
// Tail mark of a promoted layer, whose chain went into its target's: its
// pixels in order are the area() links from its head (see freeze()).
inline constexpr uint32_t kFrozen = kNoPixel - 1;

// Division of 32-bit pixel indices by the image width without a hardware
// divide (Lemire, Kaser and Kurz, "Faster remainder by direct computation"):
// exact for every 32-bit dividend and divisor.
class WidthDivider {
public:
    WidthDivider() = default;
    explicit WidthDivider(uint32_t d) : d_(d), m_(d > 1 ? ~uint64_t{0} / d + 1 : 0) {}
    uint32_t quotient(uint32_t n) const {
        if (d_ <= 1) return n;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
    }
    uint32_t remainder(uint32_t n) const {
        if (d_ <= 1) return 0;
        const uint64_t low = m_ * n;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
    }

private:
    uint32_t d_ = 1;
    uint64_t m_ = 0;
};

// Slot storage in fixed blocks: growing never moves what is stored, so an
// image with millions of clusters costs no reallocation copies.
template <class T>
class Blocks {
public:
    static constexpr size_t kShift = 12;
    static constexpr size_t kMask = (size_t{1} << kShift) - 1;

    size_t size() const { return size_; }
    T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
    void push_back(const T& v) {
        if ((size_ >> kShift) == blocks_.size()) blocks_.emplace_back(size_t{1} << kShift);
        (*this)[size_++] = v;
    }

private:
    std::vector<std::vector<T>> blocks_;
    size_t size_ = 0;
};

// A ColorSum in 24 bytes. Images have fewer than 2^32 pixels, so counts fit
// 32 bits and channel sums 40: each sum keeps its low 32 bits here and its
// high 8 bits in one byte of `high`.
struct PackedSum {
    uint32_t r = 0, g = 0, b = 0, a = 0, count = 0, high = 0;

    void add_pixel(uint32_t rgba) {
        add_low(r, rgba & 0xFFu, 0);
        add_low(g, (rgba >> 8) & 0xFFu, 8);
        add_low(b, (rgba >> 16) & 0xFFu, 16);
        add_low(a, rgba >> 24, 24);
        ++count;
    }
    ColorSum unpack() const {
        auto wide = [this](uint32_t low, int shift) { return uint64_t{low} | uint64_t{(high >> shift) & 0xFFu} << 32; };
        return {wide(r, 0), wide(g, 8), wide(b, 16), wide(a, 24), count};
    }
    static PackedSum pack(const ColorSum& s) {
        PackedSum p;
        p.r = static_cast<uint32_t>(s.r);
        p.g = static_cast<uint32_t>(s.g);
        p.b = static_cast<uint32_t>(s.b);
        p.a = static_cast<uint32_t>(s.a);
        p.count = static_cast<uint32_t>(s.count);
        p.high = static_cast<uint32_t>((s.r >> 32) & 0xFFu) | static_cast<uint32_t>((s.g >> 32) & 0xFFu) << 8 |
                 static_cast<uint32_t>((s.b >> 32) & 0xFFu) << 16 | static_cast<uint32_t>((s.a >> 32) & 0xFFu) << 24;
        return p;
    }

private:
    void add_low(uint32_t& low, uint32_t v, int shift) {
        low += v;
        high += static_cast<uint32_t>(low < v) << shift;
    }
};

// What each cluster slot holds while clustering runs: its pixel chain and
// its sums. The bounding box is always that of the chain's pixels, so it is
// worked out when asked for instead of being kept per slot.
struct Slot {
    uint32_t head = kNoPixel, tail = kNoPixel;
    PackedSum sum;
};

struct ClusterStore {
    uint64_t width = 0, height = 0;
    WidthDivider div;
    std::vector<uint32_t> cluster_indices;  // per pixel, 0 = none
    // Per pixel: next pixel of its chain; written when the pixel joins, so
    // it needs no clearing.
    std::unique_ptr<uint32_t[]> next;

    Blocks<Slot> cells;
    // A cluster's residue is its sum less the layers lifted out of it. Only
    // clusters that layers were promoted from have an entry; before the
    // group stage every residue reads as zero.
    bool residue_ready = false;
    std::unordered_map<uint32_t, ColorSum> lifted;

    // Per cluster, the layers promoted inside it whose pixels count as its
    // holes, in promotion order; lookups only, so map order never shows.
    std::unordered_map<uint32_t, std::vector<uint32_t>> hole_layers;

    // From the grouping stage on, a cluster may have a pixel list: its chain
    // up to the pixel `last`, in no set order (merges append whole lists),
    // filling `size` entries of `listed` from `begin` with room for `room`.
    // Stretches given up by a list are kept by the floor of the log2 of
    // their room and handed out again (split when larger), so much of the
    // freed room is used again without compacting.
    struct PixelList {
        uint64_t begin = 0;
        uint32_t size = 0, room = 0;
        uint32_t last = kNoPixel;
    };
    std::unique_ptr<uint32_t[]> listed;
    uint64_t listed_capacity = 0, listed_end = 0;
    std::vector<uint32_t> list_of;  // per cluster: 1 + its index in `lists`, 0 for none; empty before grouping
    std::vector<PixelList> lists;
    struct Stretch {
        uint64_t begin = 0, room = 0;
    };
    std::vector<std::vector<Stretch>> spare;

    size_t size() const { return cells.size(); }
    uint64_t area(uint32_t k) const { return cells[k].sum.count; }
    ColorSum sum(uint32_t k) const { return cells[k].sum.unpack(); }
    void set_sum(uint32_t k, const ColorSum& s) { cells[k].sum = PackedSum::pack(s); }

    void add_slot() { cells.push_back(Slot{}); }

    void reset_slot(uint32_t k) { cells[k] = Slot{}; }

    void join(uint32_t k, uint32_t pixel, uint32_t rgba) {
        Slot& s = cells[k];
        cluster_indices[pixel] = k;
        next[pixel] = kNoPixel;
        if (s.tail == kNoPixel)
            s.head = pixel;
        else
            next[s.tail] = pixel;
        s.tail = pixel;
        s.sum.add_pixel(rgba);
    }

    // Marks k, just merged into another cluster (keeping any list), as a
    // promoted layer whose chain started at `head`. Merges only ever link
    // past a chain's tail, so the area(k) links from `head` stay k's pixels
    // in their order.
    void freeze(uint32_t k, uint32_t head) {
        cells[k].head = head;
        cells[k].tail = kFrozen;
    }

    // Moves every pixel of `from` to `to` (appended in order), adds the sums
    // and empties `from`; holes stay. With `keep_from`, from's list (if any)
    // stays as it was: a promoted layer keeps its pixels.
    void merge(uint32_t from, uint32_t to, bool keep_from = false) {
        if (has_list(from)) {
            merge_lists(from, to, keep_from);
        } else {
            walk(cells[from].head, cells[from].sum.count, [&](uint32_t p) { cluster_indices[p] = to; });
        }
        Slot& a = cells[from];
        Slot& b = cells[to];
        if (a.head != kNoPixel) {
            if (b.tail == kNoPixel)
                b.head = a.head;
            else
                next[b.tail] = a.head;
            b.tail = a.tail;
        }
        a.head = a.tail = kNoPixel;
        ColorSum total = b.sum.unpack();
        total.add(a.sum.unpack());
        b.sum = PackedSum::pack(total);
        a.sum = PackedSum{};
    }

    // Lets clusters have lists from now on; the pixel stage must be over.
    void start_lists() {
        list_of.assign(size(), 0);
        spare.assign(33, {});
        // Pages are only touched as lists fill them: room for every pixel
        // twice (moved lists leave gaps) up front saves copying the array as
        // it grows.
        reserve_listed(2 * cluster_indices.size() + (uint64_t{1} << 16));
    }

    bool has_list(uint32_t k) const { return !list_of.empty() && list_of[k] != 0; }

    // Gives live cluster k a list of all its pixels.
    void sync(uint32_t k) {
        if (list_of[k] == 0) {
            lists.push_back(PixelList{});
            list_of[k] = static_cast<uint32_t>(lists.size());
        }
        PixelList& l = lists[list_of[k] - 1];
        const uint32_t tail = cells[k].tail;
        if (l.last == tail) return;
        grow(l, area(k));  // a live cluster's chain holds area(k) pixels
        uint32_t* out = listed.get() + l.begin;
        walk(l.size == 0 ? cells[k].head : next[l.last], cells[k].sum.count - l.size,
             [&](uint32_t p) { out[l.size++] = p; });
        l.last = tail;
    }

    // k's list as last synced.
    std::span<const uint32_t> list(uint32_t k) const {
        const PixelList& l = lists[list_of[k] - 1];
        return {listed.get() + l.begin, l.size};
    }

    // The list part of merge() for a `from` with a list: from's pixels get
    // to's index and join to's list, which is brought up to date first.
    void merge_lists(uint32_t from, uint32_t to, bool keep_from) {
        sync(from);
        sync(to);
        PixelList& a = lists[list_of[from] - 1];
        PixelList& b = lists[list_of[to] - 1];
        const uint64_t need = uint64_t{b.size} + a.size;
        grow(b, need);
        uint32_t* ci = cluster_indices.data();
        const uint32_t* src = listed.get() + a.begin;
        uint32_t* dst = listed.get() + b.begin + b.size;
        for (uint32_t n = 0; n < a.size; ++n) {
            ci[src[n]] = to;
            dst[n] = src[n];
        }
        b.size = static_cast<uint32_t>(need);
        b.last = a.last;  // from's chain goes after to's
        if (keep_from) return;
        give_back(a.begin, a.room);
        a = PixelList{};
        list_of[from] = 0;
    }

    // Room for `need` entries in l: it moves to a stretch of twice the room
    // (or just grows when it is last).
    void grow(PixelList& l, uint64_t need) {
        if (need <= l.room) return;
        const uint64_t wanted = l.room == 0 ? need : std::max<uint64_t>(need, uint64_t{l.room} * 2);
        const uint64_t room = std::min<uint64_t>(std::bit_ceil(wanted), std::numeric_limits<uint32_t>::max());
        if (l.room != 0 && l.begin + l.room == listed_end) {
            reserve_listed(l.begin + room);
            listed_end = l.begin + room;
        } else {
            const uint64_t begin = take_stretch(room);
            std::copy_n(listed.get() + l.begin, l.size, listed.get() + begin);
            give_back(l.begin, l.room);
            l.begin = begin;
        }
        l.room = static_cast<uint32_t>(room);
    }

    void reserve_listed(uint64_t end) {
        if (end <= listed_capacity) return;
        const uint64_t capacity = std::max({end, listed_capacity * 2, uint64_t{1} << 20});
        auto grown = std::make_unique_for_overwrite<uint32_t[]>(capacity);
        std::copy_n(listed.get(), listed_end, grown.get());
        listed = std::move(grown);
        listed_capacity = capacity;
    }

    // A stretch of at least `room` entries: the first kept one of the
    // class of room rounded up to a power of two or above, its rest kept
    // again; the end of the array otherwise.
    uint64_t take_stretch(uint64_t room) {
        for (size_t c = static_cast<size_t>(std::bit_width(room - 1)); c < spare.size(); ++c) {
            if (spare[c].empty()) continue;
            const Stretch s = spare[c].back();
            spare[c].pop_back();
            give_back(s.begin + room, s.room - room);
            return s.begin;
        }
        const uint64_t begin = listed_end;
        reserve_listed(begin + room);
        listed_end = begin + room;
        return begin;
    }

    void give_back(uint64_t begin, uint64_t room) {
        if (room == 0) return;
        if (begin + room == listed_end)
            listed_end = begin;
        else
            spare[static_cast<size_t>(std::bit_width(room) - 1)].push_back({begin, room});
    }

    // The `count` chain links from `p`. A live cluster's chain holds area()
    // links, so walks stop by count: the link past the end is never read
    // (for a one-pixel cluster, no link at all).
    template <class F>
    void walk(uint32_t p, uint32_t count, F&& f) const {
        for (uint32_t n = 0; n < count; ++n) {
            f(p);
            if (n + 1 < count) p = next[p];
        }
    }

    // k's pixels in chain order.
    template <class F>
    void for_each_pixel(uint32_t k, F&& f) const {
        walk(cells[k].head, cells[k].sum.count, f);
    }

    // k's pixels in any order: its list and the chain past the list's end.
    template <class F>
    void for_each_pixel_unordered(uint32_t k, F&& f) const {
        if (!has_list(k)) {
            for_each_pixel(k, f);
            return;
        }
        const PixelList& l = lists[list_of[k] - 1];
        for (uint32_t p : list(k)) f(p);
        if (cells[k].tail == kFrozen || l.last == cells[k].tail) return;
        walk(next[l.last], cells[k].sum.count - l.size, f);
    }

    uint32_t first_pixel(uint32_t k) const { return cells[k].head; }

    // The pixels of k's hole layers, in order.
    template <class F>
    void for_each_hole_pixel(uint32_t k, F&& f) const {
        const auto it = hole_layers.find(k);
        if (it == hole_layers.end()) return;
        for (uint32_t layer : it->second) for_each_pixel(layer, f);
    }

    // The same pixels in any order.
    template <class F>
    void for_each_hole_pixel_unordered(uint32_t k, F&& f) const {
        const auto it = hole_layers.find(k);
        if (it == hole_layers.end()) return;
        for (uint32_t layer : it->second) for_each_pixel_unordered(layer, f);
    }

    std::vector<uint32_t> pixels_of(uint32_t k) const {
        std::vector<uint32_t> out;
        out.reserve(cells[k].sum.count);
        for_each_pixel(k, [&](uint32_t p) { out.push_back(p); });
        return out;
    }

    Rect rect(uint32_t k) const {
        Rect r;
        for_each_pixel_unordered(k, [&](uint32_t p) {
            r.add_pixel(static_cast<int32_t>(div.remainder(p)), static_cast<int32_t>(div.quotient(p)));
        });
        return r;
    }

    ColorSum residue(uint32_t k) const {
        const ColorSum s = cells[k].sum.unpack();
        if (!residue_ready || s.count == 0) return {};
        auto it = lifted.find(k);
        if (it == lifted.end()) return s;
        const ColorSum& l = it->second;
        return {s.r - l.r, s.g - l.g, s.b - l.b, s.a - l.a, s.count - l.count};
    }

    // k's pixels (holes kept) set in a mask of its rectangle, which goes to
    // `r`: the same as cluster::to_binary_image(materialize(k), width, false)
    // without listing the pixels.
    BinaryImage mask(uint32_t k, Rect& r) const {
        r = rect(k);
        const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
        BinaryImage out(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
        std::vector<uint32_t>& words = out.words();
        const uint64_t left = static_cast<uint64_t>(static_cast<int64_t>(r.left));
        const uint64_t top = static_cast<uint64_t>(static_cast<int64_t>(r.top));
        for_each_pixel_unordered(k, [&](uint32_t p) {
            const uint64_t n = (div.quotient(p) - top) * static_cast<uint64_t>(w) + (div.remainder(p) - left);
            words[n >> 5] |= 1u << (n & 31);
        });
        return out;
    }

    Cluster materialize(uint32_t k) const {
        Cluster c;
        c.indices = pixels_of(k);
        for_each_hole_pixel(k, [&](uint32_t p) { c.holes.push_back(p); });
        c.rect = rect(k);
        c.sum = cells[k].sum.unpack();
        c.residue = residue(k);
        return c;
    }
};

}  // namespace chromafold::color_clusters::detail
