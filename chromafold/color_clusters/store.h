// The clusters of one colour clustering, kept compactly: an image can hold
// millions of clusters, so each pixel list is a chain through one array of
// the image's size (merges splice chains) and only the few clusters promoted
// to layers get a list of their own. Shared by the running job and its
// result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "chromafold/color_clusters/cluster.h"

namespace chromafold::color_clusters::detail {

inline constexpr uint32_t kNoPixel = std::numeric_limits<uint32_t>::max();
// Tail mark of a promoted layer, whose pixels live in ClusterStore::frozen.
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

    // Promoted layers keep a copy of their pixels (their chain went into the
    // target); lookups only, so map order never shows.
    std::unordered_map<uint32_t, std::vector<uint32_t>> frozen;
    std::unordered_map<uint32_t, std::vector<uint32_t>> holes;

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

    // Keeps `pixels` as k's own, its chain having gone to another cluster.
    void freeze(uint32_t k, std::vector<uint32_t> pixels) {
        frozen[k] = std::move(pixels);
        cells[k].head = kNoPixel;
        cells[k].tail = kFrozen;
    }

    // Moves every pixel of `from` to `to` (appended in order), adds the sums
    // and empties `from`; holes stay.
    void merge(uint32_t from, uint32_t to) {
        Slot& a = cells[from];
        Slot& b = cells[to];
        for (uint32_t p = a.head; p != kNoPixel; p = next[p]) cluster_indices[p] = to;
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

    template <class F>
    void for_each_pixel(uint32_t k, F&& f) const {
        if (cells[k].tail == kFrozen) {
            for (uint32_t p : frozen.at(k)) f(p);
            return;
        }
        for (uint32_t p = cells[k].head; p != kNoPixel; p = next[p]) f(p);
    }

    uint32_t first_pixel(uint32_t k) const {
        if (cells[k].tail == kFrozen) {
            const std::vector<uint32_t>& f = frozen.at(k);
            return f.empty() ? kNoPixel : f.front();
        }
        return cells[k].head;
    }

    std::vector<uint32_t> pixels_of(uint32_t k) const {
        std::vector<uint32_t> out;
        out.reserve(cells[k].sum.count);
        for_each_pixel(k, [&](uint32_t p) { out.push_back(p); });
        return out;
    }

    Rect rect(uint32_t k) const {
        Rect r;
        for_each_pixel(k, [&](uint32_t p) {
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
        for_each_pixel(k, [&](uint32_t p) {
            const uint64_t n = (div.quotient(p) - top) * static_cast<uint64_t>(w) + (div.remainder(p) - left);
            words[n >> 5] |= 1u << (n & 31);
        });
        return out;
    }

    Cluster materialize(uint32_t k) const {
        Cluster c;
        c.indices = pixels_of(k);
        if (auto it = holes.find(k); it != holes.end()) c.holes = it->second;
        c.rect = rect(k);
        c.sum = cells[k].sum.unpack();
        c.residue = residue(k);
        return c;
    }
};

}  // namespace chromafold::color_clusters::detail
