// The gradient driver: the region lists in scan order with their sampling
// (eight at a time where the lanes are there), the edge band, and the steps
// of fit_regions. The lists, their sampling and the steps stay in one file:
// each step reads the lists' layout directly.
#include "colorfit/gradient/fitting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/cpu_features.h"
#include "base/flag_bits.h"
#include "base/lanes.h"
#include "chromafold/width_divider.h"
#include "colorfit/gradient/group_costs.h"
#include "colorfit/gradient/label_band.h"
#include "mosaic/label_map.h"

#if defined(SHAPEWELL_X86_LANES)
#define SHAPEWELL_GATHER_LANES 1
#endif

namespace shapewell::colorfit::gradient {
namespace {

constexpr uint64_t kEligibleInterior = 64;  // interior pixels a region needs to be fitted alone
constexpr uint64_t kSampleDivisor = 8000;   // list length / this = sampling step of estimates

uint64_t estimate_step(uint64_t len) {
    return std::max<uint64_t>(len / kSampleDivisor, 1);
}

// Union-find over region indices; finding a root compresses the whole path.
class Groups {
public:
    explicit Groups(uint64_t n) : parent_(n) {
        for (uint64_t i = 0; i < n; ++i) parent_[i] = i;
    }
    uint64_t root(uint64_t i) {
        uint64_t r = i;
        while (parent_[r] != r) r = parent_[r];
        while (parent_[i] != r) {
            const uint64_t next = parent_[i];
            parent_[i] = r;
            i = next;
        }
        return r;
    }
    // Brings i's parent entry into the cache ahead of a root() of it.
    [[gnu::always_inline]] void prefetch(uint64_t i) const { __builtin_prefetch(&parent_[i]); }
    void attach(uint64_t child, uint64_t to) { parent_[child] = to; }

private:
    std::vector<uint64_t> parent_;
};

// A pixel of a region's list with its colour beside its index, so that
// sampling reads the list alone (12 bytes, index split in halves).
// Trivial, so that the big array of them is not cleared before it is filled.
struct ListPixel {
    uint32_t low, high;
    uint8_t r, g, b, a;
    uint64_t index() const { return uint64_t{low} | (uint64_t{high} << 32); }
    static ListPixel of(std::span<const uint8_t> pixels, uint64_t i) {
        const uint8_t* p = pixels.data() + i * 4;
        return ListPixel{static_cast<uint32_t>(i), static_cast<uint32_t>(i >> 32), p[0], p[1], p[2], p[3]};
    }
};

// The same in 8 bytes (IndexedPixel) for images whose indices fit 32 bits:
// a third less to read where the lists lie far from the cache.
IndexedPixel indexed_of(std::span<const uint8_t> pixels, uint64_t i) {
    const uint8_t* p = pixels.data() + i * 4;
    return IndexedPixel{static_cast<uint32_t>(i), p[0], p[1], p[2], p[3]};
}

// The pixel lists of all regions in one array, one run per region; a
// group's list is the chain of its regions' runs in the order they joined.
// The array holds short entries when every index fits them.
struct Runs {
    static constexpr uint64_t kEnd = std::numeric_limits<uint64_t>::max();
    std::unique_ptr<ListPixel[]> pixels;
    std::unique_ptr<IndexedPixel[]> short_pixels;
    // What a walk over a group's runs reads, together in 32 bytes so that
    // a run far from the cache costs one line.
    struct Run {
        uint64_t start = 0, length = 0;
        uint64_t next = kEnd;  // the group's next run
        uint64_t total = 0;    // for a group root: length of its list
    };
    std::vector<Run> run;        // per region
    std::vector<uint64_t> last;  // per group root: its last run
    void join(uint64_t to, uint64_t from) {
        run[last[to]].next = from;
        last[to] = last[from];
        run[to].total += run[from].total;
    }
};

#if defined(SHAPEWELL_GATHER_LANES)
const bool kGatherLanes = base::cpu_has_avx512f();

// The step-1 sampling of `n` short entries from `p` into the slots from
// `used` on, eight at a time; returns the new count. Each kept entry gives
// what the plain loop gives: the row is WidthDivider's rounded-up inverse
// `inverse` times the index, its high half taken from 32-bit halves of the
// inverse; x the remainder; both convert exactly from 32 bits. An alpha of
// 128 or more is the entry's top bit; kept lanes are packed in order.
// Leaves the last n mod 8 entries to the caller. Width from 2 to 2^32 - 1.
SHAPEWELL_INTRINSICS_BEGIN
__attribute__((target("avx512f"))) uint64_t take_short_lanes(const IndexedPixel* p, uint64_t n,
                                                             uint64_t width, uint64_t inverse,
                                                             const SampleFitter::Slots& out, uint64_t used) {
    static_assert(sizeof(IndexedPixel) == 8 && offsetof(IndexedPixel, a) == 7);
    const __m512i inverse_low = _mm512_set1_epi64(static_cast<int64_t>(inverse & 0xFFFFFFFFu));
    const __m512i inverse_high = _mm512_set1_epi64(static_cast<int64_t>(inverse >> 32));
    const __m512i w = _mm512_set1_epi64(static_cast<int64_t>(width));
    for (uint64_t k = 0; k + 8 <= n; k += 8) {
        __m512i v = _mm512_loadu_si512(p + k);
        const __mmask8 keep = _mm512_cmplt_epi64_mask(v, _mm512_setzero_si512());
        // floor(inverse * i / 2^64) for the index i in each lane's low half.
        const __m512i low = _mm512_mul_epu32(v, inverse_low);
        const __m512i y = _mm512_srli_epi64(
            _mm512_add_epi64(_mm512_mul_epu32(v, inverse_high), _mm512_srli_epi64(low, 32)), 32);
        const __m512i x =
            _mm512_sub_epi64(_mm512_and_si512(v, _mm512_set1_epi64(0xFFFFFFFF)), _mm512_mul_epu32(y, w));
        __m512d xd = _mm512_cvtepu32_pd(_mm512_cvtepi64_epi32(x));
        __m512d yd = _mm512_cvtepu32_pd(_mm512_cvtepi64_epi32(y));
        if (keep != 0xFF) {
            xd = _mm512_maskz_compress_pd(keep, xd);
            yd = _mm512_maskz_compress_pd(keep, yd);
            v = _mm512_maskz_compress_epi64(keep, v);
        }
        const unsigned count = static_cast<unsigned>(__builtin_popcount(keep));
        const auto first = static_cast<__mmask8>((1u << count) - 1);
        _mm512_mask_storeu_pd(out.x + used, first, xd);
        _mm512_mask_storeu_pd(out.y + used, first, yd);
        _mm512_mask_cvtepi64_storeu_epi8(out.r + used, first, _mm512_srli_epi64(v, 32));
        _mm512_mask_cvtepi64_storeu_epi8(out.g + used, first, _mm512_srli_epi64(v, 40));
        _mm512_mask_cvtepi64_storeu_epi8(out.b + used, first, _mm512_srli_epi64(v, 48));
        used += count;
    }
    return used;
}
SHAPEWELL_INTRINSICS_END
#endif

// Rows of 32-bit pixel indices: by WidthDivider one at a time, so that thin
// regions, whose pixels change rows all the time, cost no branch per row;
// by its rounded-up inverse eight at a time where the lanes are there.
struct IndexRows {
    explicit IndexRows(uint64_t w) : width(w), rows(w), inverse(w > 1 ? ~uint64_t{0} / w + 1 : 0) {}
    uint64_t width;
    chromafold::WidthDivider rows;
    uint64_t inverse;  // WidthDivider's
};

// One entry into slot `used`: the slot is written before the alpha
// decides whether it is kept.
[[gnu::always_inline]] inline uint64_t take_one(const IndexedPixel& e, const IndexRows& rows,
                                                const SampleFitter::Slots& out, uint64_t used) {
    const uint64_t i = e.index;
    const uint64_t y = rows.rows.quotient(e.index);
    out.x[used] = static_cast<double>(i - y * rows.width);
    out.y[used] = static_cast<double>(y);
    out.r[used] = e.r;
    out.g[used] = e.g;
    out.b[used] = e.b;
    return used + (e.a >= 128);
}

// take_indexed over n entries from p.
uint64_t take_run(const IndexedPixel* p, uint64_t n, const IndexRows& rows, const SampleFitter::Slots& out,
                  uint64_t used) {
    uint64_t k = 0;
#if defined(SHAPEWELL_GATHER_LANES)
    if (kGatherLanes && rows.width >= 2 && rows.width <= std::numeric_limits<uint32_t>::max()) {
        used = take_short_lanes(p, n, rows.width, rows.inverse, out, used);
        k = n & ~uint64_t{7};
    }
#endif
    for (; k < n; ++k) used = take_one(p[k], rows, out, used);
    return used;
}

// collect_samples straight into the fitter's arrays, over the lists of
// group a and then of group b (Runs::kEnd for none), whose entries are
// `list`. Every sample is taken a band of entries at a time, and stops
// there, the samples unfinished, once `cancel` is set.
template <typename Entry>
void gather_from(const Entry* list, SampleFitter& fitter, uint64_t width, const Runs& runs, uint64_t a,
                 uint64_t b, uint64_t step, const CancelFlag& cancel) {
    constexpr uint64_t kBand = uint64_t{1} << 20;  // a multiple of the lanes' width
    const uint64_t total = runs.run[a].total + (b == Runs::kEnd ? 0 : runs.run[b].total);
    const SampleFitter::Slots out = fitter.open_slots(total / step + 1);
    // Stepping runs on across runs; sampled entries lie far apart: fetch
    // ahead of use. At step 1 the lists were fetched by the merge loop or
    // lie in a row: no fetch per entry there.
    auto walk = [&](auto&& take) {
        const uint64_t ahead = 16 * step;
        uint64_t skip = 0;
        for (uint64_t g : {a, b}) {
            for (uint64_t r = g; r != Runs::kEnd; r = runs.run[r].next) {
                const Entry* p = list + runs.run[r].start;
                const uint64_t len = runs.run[r].length;
                uint64_t k = skip;
                if (step == 1) {
                    for (; k < len; ++k) {
                        if (k % kBand == 0 && cancel.cancelled()) return;
                        take(p[k]);
                    }
                    continue;
                }
                for (; k < len; k += step) {
                    if (k + ahead < len) __builtin_prefetch(p + k + ahead);
                    take(p[k]);
                }
                skip = k - len;
            }
        }
    };
    uint64_t used = 0;
    if constexpr (std::is_same_v<Entry, IndexedPixel>) {
        const IndexRows rows(width);
        if (step == 1) {
            for (uint64_t g : {a, b}) {
                for (uint64_t r = g; r != Runs::kEnd; r = runs.run[r].next) {
                    const uint64_t length = runs.run[r].length;
                    for (uint64_t k = 0; k < length && !cancel.cancelled(); k += kBand)
                        used = take_run(list + runs.run[r].start + k, std::min(kBand, length - k), rows, out,
                                        used);
                }
            }
        } else {
            walk([&](const Entry& e) { used = take_one(e, rows, out, used); });
        }
    } else {
        const double wd = static_cast<double>(width);
        // Row of the last pixel taken and where that row starts; a run lists
        // its pixels in scan order, so the next row is mostly the same or close.
        uint64_t y = 0, row_start = 0;
        auto take = [&](const Entry& e) {
            if (e.a < 128) return;
            const uint64_t i = e.index();
            if (i < row_start || i - row_start >= 4 * width) {
                // Row by a floating quotient, then corrected to the exact one.
                y = static_cast<uint64_t>(static_cast<double>(i) / wd);
                while (y > 0 && y * width > i) --y;
                while ((y + 1) * width <= i) ++y;
                row_start = y * width;
            } else {
                while (i - row_start >= width) {
                    ++y;
                    row_start += width;
                }
            }
            out.x[used] = static_cast<double>(i - row_start);
            out.y[used] = static_cast<double>(y);
            out.r[used] = e.r;
            out.g[used] = e.g;
            out.b[used] = e.b;
            ++used;
        };
        walk(take);
    }
    fitter.close_slots(used);
}

void gather(SampleFitter& fitter, uint64_t width, const Runs& runs, uint64_t a, uint64_t b, uint64_t step,
            const CancelFlag& cancel) {
    fitter.clear();
    if (width == 0) return;
    step = std::max<uint64_t>(step, 1);
    if (runs.short_pixels)
        gather_from(runs.short_pixels.get(), fitter, width, runs, a, b, step, cancel);
    else
        gather_from(runs.pixels.get(), fitter, width, runs, a, b, step, cancel);
}

}  // namespace

uint64_t take_indexed(std::span<const IndexedPixel> list, uint64_t width, const SampleFitter::Slots& out,
                      uint64_t used) {
    return take_run(list.data(), list.size(), IndexRows(std::max<uint64_t>(width, 1)), out, used);
}

namespace {

// Brings a group's list into the caches ahead of its gather. A prefetch
// that misses the address translation is dropped, and the lists span far
// more pages than the translation caches hold: each page is read once
// first, then every line is prefetched.
void fetch_list(const Runs& runs, uint64_t group) {
    const uint8_t* base = runs.short_pixels ? reinterpret_cast<const uint8_t*>(runs.short_pixels.get())
                                            : reinterpret_cast<const uint8_t*>(runs.pixels.get());
    const uint64_t entry = runs.short_pixels ? sizeof(IndexedPixel) : sizeof(ListPixel);
    constexpr uintptr_t kPage = 4096, kLine = 64;
    for (uint64_t r = group; r != Runs::kEnd; r = runs.run[r].next) {
        const Runs::Run& run = runs.run[r];
        if (run.length == 0) continue;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(base + run.start * entry);
        const uintptr_t end = begin + run.length * entry;
        for (uintptr_t page = begin; page < end; page = (page | (kPage - 1)) + 1)
            static_cast<void>(*reinterpret_cast<const volatile uint8_t*>(page));
        for (uintptr_t line = begin & ~(kLine - 1); line < end; line += kLine)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

Rgba fallback_color(const Gradient& g) {
    std::array<uint64_t, 3> sum{};
    for (const GradientStop& s : g.stops) {
        sum[0] += s.color.r;
        sum[1] += s.color.g;
        sum[2] += s.color.b;
    }
    const double n = static_cast<double>(std::max<size_t>(g.stops.size(), 1));
    auto mean = [&](uint64_t v) {
        return static_cast<uint8_t>(std::min(std::round(static_cast<double>(v) / n), 255.0));
    };
    return Rgba{mean(sum[0]), mean(sum[1]), mean(sum[2]), 255};
}

// Sorts items by key(item), a uint64_t, keeping equal keys in their order:
// 16 bits at a time from the lowest, skipping digits that every key shares.
template <class T, class Key>
void sort_by_key(std::vector<T>& items, Key key) {
    if (items.size() > std::numeric_limits<uint32_t>::max()) {  // beyond the counts
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    if (items.empty()) return;
    constexpr int kDigits = 4;
    constexpr uint64_t kRadix = uint64_t{1} << 16;
    std::vector<uint32_t> count(kDigits * kRadix, 0);
    for (const T& item : items) {
        const uint64_t k = key(item);
        for (int d = 0; d < kDigits; ++d) ++count[d * kRadix + ((k >> (16 * d)) & (kRadix - 1))];
    }
    std::vector<T> other(items.size());
    for (int d = 0; d < kDigits; ++d) {
        uint32_t* const c = count.data() + d * kRadix;
        const uint64_t first = (key(items.front()) >> (16 * d)) & (kRadix - 1);
        if (c[first] == items.size()) continue;
        uint32_t at = 0;
        for (uint64_t v = 0; v < kRadix; ++v) at += std::exchange(c[v], at);
        for (const T& item : items) other[c[(key(item) >> (16 * d)) & (kRadix - 1)]++] = item;
        items.swap(other);
    }
}

// Calls f(x) for each x below n whose flag (0 or 1) is set, in order; n
// is a multiple of 64.
template <class F>
void for_each_flag(const uint8_t* flags, uint64_t n, F&& f) {
    for (uint64_t at = 0; at < n; at += 64)
        for (uint64_t bits = base::flag_word(flags + at); bits != 0; bits &= bits - 1)
            f(at + static_cast<uint64_t>(std::countr_zero(bits)));
}

// Flags (0 or 1) of n pixels as bits, 64 a word, bit x%64 of word x/64;
// bits past n are clear.
void pack_flags(const uint8_t* flags, uint64_t n, uint64_t* out) {
    for (uint64_t at = 0; at < n; at += 64) {
        uint64_t bits = 0;
        if (n - at >= 64) {
            bits = base::flag_word(flags + at);
        } else {
            for (uint64_t x = at; x < n; ++x) bits |= uint64_t{flags[x]} << (x - at);
        }
        out[at / 64] = bits;
    }
}

}  // namespace

std::vector<uint8_t> edge_band(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                               uint8_t border_width) {
    return band_of(labels.data(), width, height, border_width);
}

void order_pairs(std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                 std::span<const std::array<double, 3>> mean) {
    sort_by_key(pairs,
                [](const std::pair<uint32_t, uint32_t>& p) { return uint64_t{p.first} << 32 | p.second; });
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Each distance once. The pairs are now in order and the sort keeps
    // equal keys in order, so equal distances stay in pair order; the
    // distances are finite and not below +0, whose bits order as their values.
    struct Keyed {
        double distance;
        std::pair<uint32_t, uint32_t> pair;
    };
    std::vector<Keyed> keyed(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [a, b] = pairs[i];
        double d = 0;
        for (int k = 0; k < 3; ++k) {
            const double v = mean[a][k] - mean[b][k];
            d += v * v;
        }
        keyed[i] = Keyed{d, pairs[i]};
    }
    sort_by_key(keyed, [](const Keyed& k) { return std::bit_cast<uint64_t>(k.distance); });
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = keyed[i].pair;
}

std::vector<GradientSample> collect_samples(std::span<const uint8_t> pixels, uint64_t width,
                                            std::span<const uint64_t> first, std::span<const uint64_t> second,
                                            uint64_t step) {
    std::vector<GradientSample> out;
    if (width == 0) return out;
    step = std::max<uint64_t>(step, 1);
    const uint64_t total = first.size() + second.size();
    out.reserve(total / step + 1);
    for (uint64_t k = 0; k < total; k += step) {
        const uint64_t i = k < first.size() ? first[k] : second[k - first.size()];
        if (i * 4 + 3 >= pixels.size()) continue;
        const uint8_t* p = pixels.data() + i * 4;
        if (p[3] < 128) continue;
        out.push_back(GradientSample{static_cast<double>(i % width), static_cast<double>(i / width),
                                     Rgba{p[0], p[1], p[2], 255}});
    }
    return out;
}

std::vector<GradientSample> collect_samples(std::span<const uint8_t> pixels, uint64_t width,
                                            std::span<const uint64_t> list, uint64_t step) {
    return collect_samples(pixels, width, list, {}, step);
}

namespace {

// fit_region_gradients over labels of any width; `none` marks no region.
// The steps of one run share the region lists, the groups and the fitter.
template <class Label>
class RegionFitter {
public:
    RegionFitter(std::span<const Label> labels, Label none, uint64_t width, uint64_t height,
                 uint64_t region_count, std::span<const uint8_t> pixels, const GradientSettings& settings,
                 const CancelFlag& cancel)
        : labels_(labels),
          none_(none),
          width_(width),
          height_(height),
          region_count_(region_count),
          pixels_(pixels),
          settings_(settings),
          merging_((settings.merge_regions & 1u) != 0),
          padded_((width + 63) / 64 * 64),
          row_words_(padded_ / 64),
          ends_(padded_, 0),
          groups_(region_count),
          found_(region_count),
          cancel_(cancel) {
        fitter_.stop_when(&cancel_);
    }

    bool merging() const { return merging_; }
    void scan_runs();
    void make_lists();
    void merge_neighbours();
    RegionGradients fit_groups(uint32_t base);

private:
    // Calls f(label, start, end) for each run of one label but none along
    // the row.
    template <class F>
    void for_each_run(const Label* row, F&& f) {
        for (uint64_t x = 0; x + 1 < width_; ++x) ends_[x] = row[x] != row[x + 1];
        ends_[width_ - 1] = 1;
        uint64_t start = 0;
        for_each_flag(ends_.data(), padded_, [&](uint64_t x) {
            const uint64_t end = x + 1;
            if (row[start] != none_) f(row[start], start, end);
            start = end;
        });
    }
    template <class Entry>
    void fill_lists(Entry* list, std::vector<uint64_t>& fill);

    std::span<const Label> labels_;
    Label none_;
    uint64_t width_, height_, region_count_;
    std::span<const uint8_t> pixels_;
    const GradientSettings& settings_;
    bool merging_;
    // Rows of flags padded to whole words: where runs end, and the band as
    // bits, 64 a word, each row starting a word (counted by the scan and
    // read when the lists are made).
    uint64_t padded_, row_words_;
    std::vector<uint8_t> ends_;
    std::vector<uint64_t> band_bits_;
    // Pixels of each region's runs (interior pixels only, or every pixel
    // of a region too thin to be fitted on its own: then not eligible).
    std::vector<uint64_t> length_, interior_;
    std::vector<uint8_t> eligible_;
    Runs runs_;
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // neighbouring regions
    SampleFitter fitter_;
    Groups groups_;
    // Model errors of a group's full sample set while its list is unchanged.
    std::vector<std::optional<ModelErrors>> found_;
    const CancelFlag cancel_;
};

// The counting pass, row by row over runs of one label: each region's
// pixels and interior pixels, the band, and the neighbouring pairs.
template <class Label>
void RegionFitter<Label>::scan_runs() {
    BandRows<Label> bands(labels_.data(), width_, height_, settings_.border_width);
    length_.assign(region_count_, 0);
    interior_.assign(region_count_, 0);
    // Borders repeat their pairs: a small table of pairs seen lately keeps
    // most repeats out before the sort removes the rest.
    std::vector<uint64_t> recent(merging_ ? 4096 : 0, std::numeric_limits<uint64_t>::max());
    auto add_pair = [&](uint32_t a, uint32_t b) {
        const std::pair<uint32_t, uint32_t> p{std::min(a, b), std::max(a, b)};
        const uint64_t key = (uint64_t{p.first} << 32) | p.second;
        uint64_t& slot = recent[(key * 0x9E3779B97F4A7C15ull) >> 52];
        if (slot == key) return;
        slot = key;
        pairs_.push_back(p);
    };
    // Where the row below differs, as flags found side by side, then
    // visited by set bit.
    std::vector<uint8_t> differs(padded_, 0);
    // `before` holds the band pixels of a row in the words before each word.
    band_bits_.assign(row_words_ * height_, 0);
    std::vector<uint64_t> before(row_words_ + 1, 0);
    auto band_before = [&](const uint64_t* bits, uint64_t x) {  // band pixels left of x
        const uint64_t w = x / 64, r = x % 64;
        return before[w] + (r == 0 ? 0 : static_cast<uint64_t>(std::popcount(bits[w] << (64 - r))));
    };
    for (uint64_t y = 0; y < height_ && width_ > 0; ++y) {
        if (cancel_.cancelled()) return;
        const Label* row = labels_.data() + y * width_;
        uint64_t* bits = band_bits_.data() + y * row_words_;
        pack_flags(bands.row(y), width_, bits);
        for (uint64_t w = 0; w < row_words_; ++w) before[w + 1] = before[w] + std::popcount(bits[w]);
        for_each_run(row, [&](Label label, uint64_t start, uint64_t end) {
            if (label >= region_count_) throw std::invalid_argument("gradient fitting: label out of range");
            length_[label] += end - start;
            interior_[label] += end - start - (band_before(bits, end) - band_before(bits, start));
            if (merging_ && end < width_ && row[end] != none_) add_pair(label, row[end]);
        });
        if (merging_ && y + 1 < height_) {
            const Label* below = row + width_;
            // Borders run along rows: most differing pixels repeat the last
            // pair. One whose left neighbour has the same two labels would
            // be passed over below as such a repeat, so it is not flagged.
            differs[0] = row[0] != below[0];
            for (uint64_t x = 1; x < width_; ++x)
                differs[x] = (row[x] != below[x]) & ((row[x] != row[x - 1]) | (below[x] != below[x - 1]));
            Label last_a = none_, last_b = none_;
            for_each_flag(differs.data(), padded_, [&](uint64_t x) {
                const Label a = row[x], b = below[x];
                if ((a == last_a && b == last_b) || a == none_ || b == none_) return;
                last_a = a;
                last_b = b;
                add_pair(a, b);
            });
        }
    }
}

// Each region's list of pixels in scan order, one after the other with a
// spare entry after each: a region with enough interior pixels keeps those
// and is eligible for a fit of its own.
template <class Label>
void RegionFitter<Label>::make_lists() {
    eligible_.assign(region_count_, 0);
    runs_.run.resize(region_count_);
    runs_.last.resize(region_count_);
    std::vector<uint64_t> fill(region_count_);  // where each list goes on
    uint64_t kept = 0;
    for (uint64_t r = 0; r < region_count_; ++r) {
        if (interior_[r] >= kEligibleInterior) {
            eligible_[r] = 1;
            length_[r] = interior_[r];
        }
        fill[r] = kept + r;
        runs_.run[r] = Runs::Run{fill[r], length_[r], Runs::kEnd, length_[r]};
        runs_.last[r] = r;
        kept += length_[r];
    }
    std::vector<uint64_t>().swap(length_);
    std::vector<uint64_t>().swap(interior_);
    if (width_ * height_ <= uint64_t{std::numeric_limits<uint32_t>::max()} + 1) {
        runs_.short_pixels.reset(new IndexedPixel[kept + region_count_]);
        fill_lists(runs_.short_pixels.get(), fill);
    } else {
        runs_.pixels.reset(new ListPixel[kept + region_count_]);
        fill_lists(runs_.pixels.get(), fill);
    }
    std::vector<uint64_t>().swap(band_bits_);
}

template <class Label>
template <class Entry>
void RegionFitter<Label>::fill_lists(Entry* list, std::vector<uint64_t>& fill) {
    auto entry_of = [&](uint64_t i) {
        if constexpr (std::is_same_v<Entry, IndexedPixel>)
            return indexed_of(pixels_, i);
        else
            return ListPixel::of(pixels_, i);
    };
    for (uint64_t y = 0; y < height_ && width_ > 0; ++y) {
        if (cancel_.cancelled()) return;
        const Label* row = labels_.data() + y * width_;
        const uint64_t* bits = band_bits_.data() + y * row_words_;
        const uint64_t first = y * width_;
        for_each_run(row, [&](Label label, uint64_t start, uint64_t end) {
            // Every pixel is written and the next one goes on top unless
            // it is kept; the spare entry after each region's list takes
            // the last write of a dropped pixel.
            uint64_t at = fill[label];
            if (eligible_[label]) {
                for (uint64_t k = start; k < end; ++k) {
                    list[at] = entry_of(first + k);
                    at += ((bits[k / 64] >> (k % 64)) & 1u) ^ 1u;
                }
            } else {
                for (uint64_t k = start; k < end; ++k) list[at++] = entry_of(first + k);
            }
            fill[label] = at;
        });
    }
}

// Joins neighbouring groups, pair by pair in order of colour likeness, where
// one gradient describes both about as well as each is described alone.
template <class Label>
void RegionFitter<Label>::merge_neighbours() {
    // Per-region cost (mean squared error of the best description) and
    // mean colour, both from sampled estimates.
    std::vector<double> cost(region_count_, 0.0);
    std::vector<std::array<double, 3>> mean(region_count_);
    for (uint64_t r = 0; r < region_count_; ++r) {
        if (cancel_.cancelled()) return;
        const uint64_t step = estimate_step(runs_.run[r].total);
        gather(fitter_, width_, runs_, r, Runs::kEnd, step, cancel_);
        if (cancel_.cancelled()) return;
        if (fitter_.size() != 0) {
            const ModelErrors m = model_errors(fitter_, settings_.stops);
            cost[r] = region_cost(m) / static_cast<double>(fitter_.size());
            // With step 1 these are all of the region's samples, as its final fit sees them.
            if (step == 1) found_[r] = m;
        }
        const std::array<uint64_t, 3>& sum = fitter_.channel_sum();
        const double d = static_cast<double>(std::max<size_t>(fitter_.size(), 1));
        for (int k = 0; k < 3; ++k) mean[r][k] = static_cast<double>(sum[k]) / d;
    }
    order_pairs(pairs_, mean);

    const auto& pairs = pairs_;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (cancel_.cancelled()) return;
        if (i + 2 < pairs.size()) {
            // Two pairs ahead: the regions' parent entries, run records
            // and costs, read for the next pair's roots, totals and limit
            // (most regions are still their group's root).
            const auto [c, d] = pairs[i + 2];
            groups_.prefetch(c);
            groups_.prefetch(d);
            __builtin_prefetch(&runs_.run[c]);
            __builtin_prefetch(&runs_.run[d]);
            __builtin_prefetch(&cost[c]);
            __builtin_prefetch(&cost[d]);
        }
        if (i + 1 < pairs.size()) {
            // The next pair's lists lie anywhere: they are fetched while
            // this pair is fitted, where it will read all of them. Its
            // roots are found early, which changes no root.
            const uint64_t na = groups_.root(pairs[i + 1].first), nb = groups_.root(pairs[i + 1].second);
            const uint64_t next_total = runs_.run[na].total + runs_.run[nb].total;
            // A pair below 64 is passed over unread.
            if (na != nb && next_total >= 64 && estimate_step(next_total) == 1) {
                fetch_list(runs_, na);
                fetch_list(runs_, nb);
            }
        }
        const auto [a, b] = pairs[i];
        const uint64_t ra = groups_.root(a), rb = groups_.root(b);
        if (ra == rb) continue;
        // Fewer than 64 samples fit no model, and a flat fill explains
        // none of the variance: such a pair never merges.
        const uint64_t total = runs_.run[ra].total + runs_.run[rb].total;
        if (total < 64) continue;
        const uint64_t step = estimate_step(total);
        gather(fitter_, width_, runs_, ra, rb, step, cancel_);
        if (cancel_.cancelled()) return;
        if (fitter_.size() == 0) continue;
        // A group's size is its list's length, exact in a double.
        const double size_a = static_cast<double>(runs_.run[ra].total);
        const double size_b = static_cast<double>(runs_.run[rb].total);
        const double limit =
            (size_a * cost[ra] + size_b * cost[rb]) / std::max(size_a + size_b, 1.0) * 1.05 + 1.0;
        std::optional<ModelErrors> searched;
        const std::optional<double> joint = merged_cost(fitter_, settings_.stops, limit, searched);
        if (!joint) continue;

        groups_.attach(rb, ra);
        eligible_[ra] = eligible_[ra] | eligible_[rb];
        runs_.join(ra, rb);
        cost[ra] = *joint;
        // With every sample of the joined list and the search done, the
        // group's final fit is settled unless it grows again.
        found_[ra] = step == 1 ? searched : std::nullopt;
    }
}

// Final fit of every group, in order of its smallest region index; new
// gradient indices start at base.
template <class Label>
RegionGradients RegionFitter<Label>::fit_groups(uint32_t base) {
    RegionGradients result;
    result.assignments.resize(region_count_);
    constexpr int64_t kUndecided = -1, kNone = -2;
    std::vector<int64_t> decision(region_count_, kUndecided);
    const double strength_min = settings_.threshold / 100.0;
    const double image_pixels = static_cast<double>(std::max<uint64_t>(width_ * height_, 1));
    auto accepted = [&](double error, double total) {
        return total >= 1e-9 && 1.0 - error / total >= 0.25 &&
               (strength_min <= 0 ||
                std::sqrt(std::max(total - error, 0.0) / (3.0 * image_pixels)) >= strength_min);
    };
    for (uint64_t r = 0; r < region_count_; ++r) {
        if (cancel_.cancelled()) break;
        const uint64_t g = groups_.root(r);
        if (decision[g] == kUndecided) {
            decision[g] = kNone;
            const uint64_t index = static_cast<uint64_t>(base) + result.gradients.size();
            std::optional<GradientFit> fit;
            if (eligible_[g] && index <= kNoLabel) {
                // fit_gradient with the search, built only once its errors pass.
                const bool known = found_[g].has_value();
                if (!known) {
                    gather(fitter_, width_, runs_, g, Runs::kEnd, 1, cancel_);
                    if (cancel_.cancelled()) break;
                    found_[g] = model_errors(fitter_, settings_.stops);
                }
                const ModelErrors& m = *found_[g];
                const bool radial = radial_chosen(m);
                if ((m.lin.fitted || m.rad.fitted) && accepted(radial ? m.rad.error : m.lin.error, m.flat)) {
                    if (known) gather(fitter_, width_, runs_, g, Runs::kEnd, 1, cancel_);
                    if (radial) {
                        fit = fitter_.fit_radial_at(m.cx, m.cy, settings_.stops);
                    } else {
                        // The unsearched fit gives the same linear fit, unless its
                        // radial model wins there.
                        fit = fitter_.fit_gradient(settings_.stops, false);
                        if (!fit || fit->gradient.kind != Gradient::Kind::Linear)
                            fit = fitter_.fit_gradient(settings_.stops, true);
                    }
                }
            }
            if (fit && accepted(fit->error, fit->total)) {
                decision[g] = static_cast<int64_t>(index);
                result.gradients.push_back(std::move(fit->gradient));
            }
        }
        if (decision[g] >= 0) {
            const uint64_t pos = static_cast<uint64_t>(decision[g]) - base;
            result.assignments[r] =
                GradientAssignment{static_cast<uint32_t>(decision[g]), fallback_color(result.gradients[pos])};
        }
    }
    return result;
}

template <class Label>
RegionGradients fit_regions(std::span<const Label> labels, Label none, uint64_t width, uint64_t height,
                            uint64_t region_count, std::span<const uint8_t> pixels,
                            const GradientSettings& settings, uint32_t base, const CancelFlag& cancel) {
    RegionGradients result;
    if (region_count == 0) return result;
    result.assignments.resize(region_count);
    if (settings.stops < 2) return result;
    if (labels.size() != width * height || pixels.size() != width * height * 4)
        throw std::invalid_argument("gradient fitting: label or pixel array does not match the image size");

    RegionFitter<Label> fitter(labels, none, width, height, region_count, pixels, settings, cancel);
    fitter.scan_runs();  // region sizes, the band, neighbouring pairs
    if (cancel.cancelled()) return result;
    fitter.make_lists();  // each region's pixels to sample, in scan order
    if (cancel.cancelled()) return result;
    if (fitter.merging()) fitter.merge_neighbours();
    return fitter.fit_groups(base);
}

}  // namespace

RegionGradients fit_region_gradients(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                                     uint64_t region_count, std::span<const uint8_t> pixels,
                                     const GradientSettings& settings, uint32_t base,
                                     const CancelFlag& cancel) {
    return fit_regions(labels, kNoLabel, width, height, region_count, pixels, settings, base, cancel);
}

RegionGradients fit_region_gradients16(std::span<const uint16_t> labels, uint64_t width, uint64_t height,
                                       uint64_t region_count, std::span<const uint8_t> pixels,
                                       const GradientSettings& settings, uint32_t base,
                                       const CancelFlag& cancel) {
    return fit_regions(labels, kNoLabel16, width, height, region_count, pixels, settings, base, cancel);
}

void GradientPass::apply(Segmentation& segmentation) {
    apply_until(segmentation, CancelFlag());
}

void GradientPass::apply_until(Segmentation& segmentation, const CancelFlag& cancel) {
    if (handoff_) handoff_->clear();             // nothing from an earlier run is passed on
    const RgbaImage image = segmentation.image;  // held while the pass runs
    if (!image || image->width != segmentation.width || image->height != segmentation.height) return;
    if (image->pixels.size() != image->width * image->height * 4) return;

    const uint64_t regions = segmentation.regions.size();
    const auto base = static_cast<uint32_t>(segmentation.gradients.size());
    RegionGradients fitted;
    if (regions < kNoLabel16) {
        // Half the bytes to fill and read where every label fits 16 bits.
        std::vector<uint16_t> labels(uint64_t{image->width} * image->height, kNoLabel16);
        mosaic::paint_labels(segmentation, labels, cancel);
        if (cancel.cancelled()) return;
        fitted = fit_region_gradients16(labels, image->width, image->height, regions, image->pixels,
                                        settings_, base, cancel);
        if (cancel.cancelled()) return;
        if (handoff_) handoff_->put(segmentation, std::move(labels));  // regions stay as painted
    } else {
        const mosaic::LabelMap map = mosaic::build_label_map(segmentation, cancel);
        if (cancel.cancelled()) return;
        fitted = fit_region_gradients(map.labels, image->width, image->height, regions, image->pixels,
                                      settings_, base, cancel);
        if (cancel.cancelled()) return;
    }
    for (size_t i = 0; i < fitted.assignments.size(); ++i) {
        if (const auto& a = fitted.assignments[i])
            segmentation.regions[i].paint = Paint::gradient(a->index, a->fallback);
    }
    for (Gradient& g : fitted.gradients) segmentation.gradients.push_back(std::move(g));
}

StageInfo GradientPass::info() const {
    return StageInfo{"GradientPass", stage_params(settings_)};
}

}  // namespace shapewell::colorfit::gradient
