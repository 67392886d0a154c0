// The clusters of one colour clustering, kept compactly: an image can hold
// millions of clusters, so each pixel list is a chain through one array of
// the image's size (merges splice chains). In the grouping stage, clusters
// that grew large also get their pixels listed in segments of a shared
// array, so that their repeated visits read memory in a row instead of
// following links that jump across the image. Shared by the running job and
// its result.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chromafold/color_clusters/cluster.h"
#include "chromafold/rect.h"
#include "chromafold/width_divider.h"

namespace chromafold::color_clusters::detail {

inline constexpr uint32_t kNoPixel = std::numeric_limits<uint32_t>::max();
// Tail mark of a promoted layer, whose chain went into its target's: its
// pixels in order are the area() links from its head (see freeze()).
inline constexpr uint32_t kFrozen = kNoPixel - 1;

// Slot storage in fixed blocks: growing never moves what is stored, so an
// image with millions of clusters costs no reallocation copies. A block's
// slots are written only as they are added: the pixel stage adds millions,
// and filling each new block beforehand doubled its writes.
template <class T>
class Blocks {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    struct alignas(T) Raw {
        std::byte bytes[sizeof(T)];
    };

public:
    static constexpr size_t kShift = 12;
    static constexpr size_t kMask = (size_t{1} << kShift) - 1;

    size_t size() const { return size_; }
    T& operator[](size_t i) { return *std::launder(reinterpret_cast<T*>(&blocks_[i >> kShift][i & kMask])); }
    const T& operator[](size_t i) const {
        return *std::launder(reinterpret_cast<const T*>(&blocks_[i >> kShift][i & kMask]));
    }
    void push_back(const T& v) {
        if ((size_ >> kShift) == blocks_.size())
            blocks_.push_back(std::make_unique_for_overwrite<Raw[]>(kMask + 1));
        std::construct_at(reinterpret_cast<T*>(&blocks_[size_ >> kShift][size_ & kMask]), v);
        ++size_;
    }

private:
    std::vector<std::unique_ptr<Raw[]>> blocks_;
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
    // The same as pack(unpack() + o.unpack()): sums over disjoint pixels of
    // an image of fewer than 2^32 pixels never outgrow 40 bits, so no high
    // byte overflows into the next.
    void add(const PackedSum& o) {
        add_low(r, o.r, 0);
        add_low(g, o.g, 8);
        add_low(b, o.b, 16);
        add_low(a, o.a, 24);
        high += o.high;
        count += o.count;
    }
    // ColorSum::mean() of red, green and blue (alpha left 0): the same
    // quotients, from the same exact doubles, without unsigned conversions.
    color::Rgba8 mean_rgb() const {
        if (count == 0) throw std::logic_error("mean colour of an empty cluster");
        // One pixel's sums are its channels (most visits are of one pixel,
        // and divisions are slow).
        if (count == 1) return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
        const double c = static_cast<double>(static_cast<int64_t>(count));
        auto q = [&](uint32_t low, int shift) {
            const int64_t s = static_cast<int64_t>(uint64_t{low} | uint64_t{(high >> shift) & 0xFFu} << 32);
            return static_cast<uint8_t>(static_cast<double>(s) / c);
        };
        return {q(r, 0), q(g, 8), q(b, 16), 0};
    }
    ColorSum unpack() const {
        auto wide = [this](uint32_t low, int shift) {
            return uint64_t{low} | uint64_t{(high >> shift) & 0xFFu} << 32;
        };
        return {wide(r, 0), wide(g, 8), wide(b, 16), wide(a, 24), count};
    }
    static PackedSum pack(const ColorSum& s) {
        PackedSum p;
        p.r = static_cast<uint32_t>(s.r);
        p.g = static_cast<uint32_t>(s.g);
        p.b = static_cast<uint32_t>(s.b);
        p.a = static_cast<uint32_t>(s.a);
        p.count = static_cast<uint32_t>(s.count);
        p.high = static_cast<uint32_t>((s.r >> 32) & 0xFFu) |
                 static_cast<uint32_t>((s.g >> 32) & 0xFFu) << 8 |
                 static_cast<uint32_t>((s.b >> 32) & 0xFFu) << 16 |
                 static_cast<uint32_t>((s.a >> 32) & 0xFFu) << 24;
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
// worked out when asked for instead of being kept per slot (a cluster with
// a list keeps it in the list's record).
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
    // up to the pixel `last`, in no set order, kept as linked segments of
    // the shared array `listed`. A merge splices the lists' segments instead
    // of copying pixels, and segments never grow, so `listed` is filled once
    // from its start and freed room is never looked for. Each segment holds
    // first `inner` pixels whose four neighbours are known to lie in the
    // cluster, then `dead` pixels whose other neighbours are all key pixels
    // (found only once slot 0 is empty: then no pixel of index 0 ever
    // joins a cluster again), then the others. Clusters only ever merge
    // whole, so such pixels stay what they are for good and neighbour
    // searches skip them. `rect` is the bounding box of the listed pixels.
    static constexpr uint32_t kNoSegment = std::numeric_limits<uint32_t>::max();
    struct Segment {
        uint64_t begin = 0;
        uint32_t size = 0, inner = 0, dead = 0;
        uint32_t next = kNoSegment;
    };
    struct PixelList {
        uint32_t first = kNoSegment, last_segment = kNoSegment;
        uint32_t size = 0;
        uint32_t last = kNoPixel;
        Rect rect;
    };
    std::unique_ptr<uint32_t[]> listed;
    uint64_t listed_capacity = 0, listed_end = 0;
    std::vector<Segment> segments;
    // Per cluster: 1 + its index in `lists`, 0 for none; empty until the
    // first list is made, so that merges before then need not read it.
    std::vector<uint32_t> list_of;
    std::vector<PixelList> lists;

    size_t size() const { return cells.size(); }
    uint64_t area(uint32_t k) const { return cells[k].sum.count; }
    ColorSum sum(uint32_t k) const { return cells[k].sum.unpack(); }
    // sum(k).mean() but for alpha; k must not be empty.
    color::Rgba8 mean_rgb(uint32_t k) const { return cells[k].sum.mean_rgb(); }
    void set_sum(uint32_t k, const ColorSum& s) { cells[k].sum = PackedSum::pack(s); }

    void add_slot() { cells.push_back(Slot{}); }

    // Slot k, freed again or the next to add, made anew with one pixel:
    // the same as emptying or adding it and joining the pixel.
    void start_slot(uint32_t k, uint32_t pixel, uint32_t rgba) {
        Slot s;
        s.head = s.tail = pixel;
        s.sum.add_pixel(rgba);
        if (k < size())
            cells[k] = s;
        else
            cells.push_back(s);
        cluster_indices[pixel] = k;
        next[pixel] = kNoPixel;
    }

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
        b.sum.add(a.sum);
        a.sum = PackedSum{};
    }

    // Lets clusters have lists from now on; the pixel stage must be over.
    void start_lists() {
        // Pages are only touched as lists fill them. Every pixel is listed
        // at most once: merges move segments, promoted layers share theirs.
        reserve_listed(cluster_indices.size());
    }

    // list_of, sized when the first list is made (in the grouping stage,
    // when no slot is added any more).
    void make_list_of() {
        if (list_of.empty()) list_of.assign(size(), 0);
    }

    bool has_list(uint32_t k) const { return !list_of.empty() && list_of[k] != 0; }

    PixelList& list_record(uint32_t k) { return lists[list_of[k] - 1]; }
    const PixelList& list_record(uint32_t k) const { return lists[list_of[k] - 1]; }

    // Gives live cluster k a list of all its pixels; the chain past the
    // list's end becomes one new segment.
    void sync(uint32_t k) {
        make_list_of();
        if (list_of[k] == 0) {
            lists.push_back(PixelList{});
            list_of[k] = static_cast<uint32_t>(lists.size());
        }
        const uint32_t tail = cells[k].tail;
        if (list_record(k).last == tail) return;
        PixelList& l = list_record(k);
        const uint32_t count = cells[k].sum.count - l.size;  // a live cluster's chain holds area(k) pixels
        const uint64_t begin = take(count);
        uint32_t* out = listed.get() + begin;
        Rect r = l.rect;
        walk(l.size == 0 ? cells[k].head : next[l.last], count, [&](uint32_t p) {
            *out++ = p;
            r.add_pixel(static_cast<int32_t>(div.remainder(p)), static_cast<int32_t>(div.quotient(p)));
        });
        l.rect = r;
        l.last = tail;
        append(l, begin, count, 0);
    }

    // Gives every live cluster (but slot 0) without a list a list of all its
    // pixels in one pass over the image in pixel order, which reads memory
    // in a row where syncing each would follow its chain. The same pass
    // sorts out the inner pixels (see neighbour searches) while the rows
    // around them stream by, so that searches later read only the rest.
    // Once *stop (may be null) is non-zero it gives up before its next row
    // or within its next clusters, the lists unfinished: the job is then
    // dropped.
    void list_all(const std::atomic<uint8_t>* stop = nullptr) {
        make_list_of();
        uint64_t total = 0;
        const uint32_t first_list = static_cast<uint32_t>(lists.size());
        // Until the pass is over, a new list's `first` and `last_segment`
        // count the entries from the front (inner pixels) and from the back
        // (the others) of its stretch of `listed`.
        for (uint32_t k = 1; k < size(); ++k) {
            if ((k & 0xFFFF) == 0 && stop && stop->load(std::memory_order_relaxed) != 0) return;
            if (area(k) == 0 || cells[k].tail == kFrozen || list_of[k] != 0) continue;
            PixelList l;
            l.first = static_cast<uint32_t>(total);
            total += area(k);
            l.last_segment = static_cast<uint32_t>(total);
            lists.push_back(l);
            list_of[k] = static_cast<uint32_t>(lists.size());
        }
        if (total == 0) return;
        const uint64_t begin = take(total);
        uint32_t* out = listed.get() + begin;
        const uint32_t* ci = cluster_indices.data();
        const uint64_t w = width, h = height;
        for (uint64_t y = 0; y < h; ++y) {
            if (stop && stop->load(std::memory_order_relaxed) != 0) return;
            const int32_t yi = static_cast<int32_t>(y);
            const uint32_t* row = ci + y * w;
            const uint32_t* up = y == 0 ? nullptr : row - w;
            const uint32_t* down = y + 1 == h ? nullptr : row + w;
            // A run of one cluster along the row shares its record, whose
            // counts stay in registers while the run is sorted out, and
            // widens its rectangle by its ends.
            for (uint64_t x = 0; x < w;) {
                const uint32_t k = row[x];
                uint64_t end = x + 1;
                while (end < w && row[end] == k) ++end;
                if (k == 0 || list_of[k] <= first_list) {
                    x = end;
                    continue;
                }
                PixelList& l = lists[list_of[k] - 1];
                l.rect.add_pixel(static_cast<int32_t>(x), yi);
                l.rect.add_pixel(static_cast<int32_t>(end - 1), yi);
                // Inside the run only its ends can have a left or right
                // neighbour of another index; neighbours off the image
                // count as k's, as in the searches.
                const bool open_left = x > 0, open_right = end < w;
                uint32_t front = l.first, back = l.last_segment;
                for (uint64_t q = x; q < end; ++q) {
                    const bool inner = (q > x || !open_left) && (q + 1 < end || !open_right) &&
                                       (!up || up[q] == k) && (!down || down[q] == k);
                    // Written to both free ends without a branch: the slot
                    // not taken is free still, and is written again by the
                    // pixel that takes it.
                    const uint32_t pixel = static_cast<uint32_t>(y * w + q);
                    out[front] = pixel;
                    out[back - 1] = pixel;
                    front += inner;
                    back -= !inner;
                }
                l.first = front;
                l.last_segment = back;
                x = end;
            }
        }
        // Front and back counts met where the inner pixels end; the
        // stretches follow each other as laid out above.
        uint64_t start = 0;
        for (uint32_t k = 1; k < size(); ++k) {
            if ((k & 0xFFFF) == 0 && stop && stop->load(std::memory_order_relaxed) != 0) return;
            if (list_of[k] <= first_list) continue;
            PixelList& l = list_record(k);
            const uint32_t count = cells[k].sum.count;
            const uint32_t inner = static_cast<uint32_t>(l.first - start);
            l.first = l.last_segment = kNoSegment;
            append(l, begin + start, count, inner);
            start += count;
            l.last = cells[k].tail;
        }
    }

    // Calls f(entries, segment) for each segment of k's list as last synced.
    // Merged lists' segments lie far apart, so while one segment is read,
    // the next one's first entries and the record after it are asked for.
    // Walks that may reorder entries are the neighbour searches, which read
    // only the pixels past the inner and dead stretches, so those are the
    // ones asked for; read-only walks read every entry. Hints only.
    template <class F>
    void for_each_segment(uint32_t k, F&& f) {
        walk_segments<true>(*this, k, f);
    }
    template <class F>
    void for_each_segment(uint32_t k, F&& f) const {
        walk_segments<false>(*this, k, f);
    }

    template <bool kPastSorted, class Self, class F>
    static void walk_segments(Self& self, uint32_t k, F& f) {
        using Entry = std::conditional_t<std::is_const_v<Self>, const uint32_t, uint32_t>;
        for (uint32_t s = self.list_record(k).first; s != kNoSegment;) {
            const uint32_t after = self.segments[s].next;
            if (after != kNoSegment) {
                const Segment& n = self.segments[after];
                const uint32_t from = kPastSorted ? n.inner + n.dead : 0;
                for (uint32_t i = from; i < std::min<uint32_t>(n.size, from + 64); i += 16)
                    __builtin_prefetch(self.listed.get() + n.begin + i);
                if (n.next != kNoSegment) __builtin_prefetch(&self.segments[n.next]);
            }
            f(static_cast<Entry*>(self.listed.get() + self.segments[s].begin), self.segments[s]);
            s = after;
        }
    }

    // The list part of merge() for a `from` with a list: from's pixels get
    // to's index and join to's list, both brought up to date first. From's
    // segments move over; with `keep_from` it keeps them and to gets
    // segments of its own over the same entries. A kept list is only ever
    // read whole, in any order (its cluster is a finished layer), so to may
    // reorder the shared entries as its searches find inner pixels.
    void merge_lists(uint32_t from, uint32_t to, bool keep_from) {
        sync(from);
        sync(to);
        uint32_t* ci = cluster_indices.data();
        std::as_const(*this).for_each_segment(from, [&](const uint32_t* e, const Segment& s) {
            for (uint32_t n = 0; n < s.size; ++n) ci[e[n]] = to;
        });
        PixelList& a = list_record(from);
        PixelList& b = list_record(to);
        if (keep_from) {
            for (uint32_t s = a.first; s != kNoSegment; s = segments[s].next) {
                Segment shared = segments[s];
                shared.next = kNoSegment;
                const uint32_t copy = static_cast<uint32_t>(segments.size());
                segments.push_back(shared);
                link_segments(b, copy, copy);
                b.size += shared.size;
            }
        } else {
            if (a.first != kNoSegment) link_segments(b, a.first, a.last_segment);
            b.size += a.size;
        }
        b.rect.merge(a.rect);
        b.last = a.last;  // from's chain goes after to's
        if (!keep_from) {
            a = PixelList{};
            list_of[from] = 0;
        }
    }

    // Adds the `count` entries of `listed` from `begin`, the first `inner`
    // of them inner, as l's last segment.
    void append(PixelList& l, uint64_t begin, uint32_t count, uint32_t inner) {
        if (count == 0) return;
        const uint32_t s = static_cast<uint32_t>(segments.size());
        segments.push_back(Segment{begin, count, inner, 0, kNoSegment});
        link_segments(l, s, s);
        l.size += count;
    }

    // Puts the segment chain first .. last after l's last segment.
    void link_segments(PixelList& l, uint32_t first, uint32_t last) {
        if (l.first == kNoSegment)
            l.first = first;
        else
            segments[l.last_segment].next = first;
        l.last_segment = last;
    }

    // Room for `count` more entries at the end of `listed`.
    uint64_t take(uint64_t count) {
        const uint64_t begin = listed_end;
        reserve_listed(begin + count);
        listed_end = begin + count;
        return begin;
    }

    void reserve_listed(uint64_t end) {
        if (end <= listed_capacity) return;
        const uint64_t capacity = std::max({end, listed_capacity * 2, uint64_t{1} << 20});
        auto grown = std::make_unique_for_overwrite<uint32_t[]>(capacity);
        std::copy_n(listed.get(), listed_end, grown.get());
        listed = std::move(grown);
        listed_capacity = capacity;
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
        for_each_segment(k, [&](const uint32_t* e, const Segment& s) {
            // Read once: f's stores could alias the record.
            const uint32_t size = s.size;
            for (uint32_t n = 0; n < size; ++n) f(e[n]);
        });
        const PixelList& l = list_record(k);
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

    bool has_holes(uint32_t k) const {
        const auto it = hole_layers.find(k);
        return it != hole_layers.end() && !it->second.empty();
    }

    std::vector<uint32_t> pixels_of(uint32_t k) const {
        std::vector<uint32_t> out;
        out.reserve(cells[k].sum.count);
        for_each_pixel(k, [&](uint32_t p) { out.push_back(p); });
        return out;
    }

    Rect rect(uint32_t k) const {
        Rect r;
        auto add = [&](uint32_t p) {
            r.add_pixel(static_cast<int32_t>(div.remainder(p)), static_cast<int32_t>(div.quotient(p)));
        };
        if (!has_list(k)) {
            for_each_pixel(k, add);
            return r;
        }
        const PixelList& l = list_record(k);
        r = l.rect;
        if (cells[k].tail != kFrozen && l.last != cells[k].tail)
            walk(next[l.last], cells[k].sum.count - l.size, add);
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
        // Bit (y - top) * w + x - left of pixel p = y * width + x, which is
        // p - y * (width - w) - (top * w + left): one product per pixel
        // instead of two (unsigned wrap-around cancels out).
        const uint64_t skip = width - static_cast<uint64_t>(w), start = top * static_cast<uint64_t>(w) + left;
        uint32_t* const bits = words.data();
        for_each_pixel_unordered(k, [&](uint32_t p) {
            const uint64_t n = p - div.quotient(p) * skip - start;
            bits[n >> 5] |= 1u << (n & 31);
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
