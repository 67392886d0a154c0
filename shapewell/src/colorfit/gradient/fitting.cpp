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
// `list`.
template <typename Entry>
void gather_from(const Entry* list, SampleFitter& fitter, uint64_t width, const Runs& runs, uint64_t a,
                 uint64_t b, uint64_t step) {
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
                    for (; k < len; ++k) take(p[k]);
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
            for (uint64_t g : {a, b})
                for (uint64_t r = g; r != Runs::kEnd; r = runs.run[r].next)
                    used = take_run(list + runs.run[r].start, runs.run[r].length, rows, out, used);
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

void gather(SampleFitter& fitter, uint64_t width, const Runs& runs, uint64_t a, uint64_t b, uint64_t step) {
    fitter.clear();
    if (width == 0) return;
    step = std::max<uint64_t>(step, 1);
    if (runs.short_pixels)
        gather_from(runs.short_pixels.get(), fitter, width, runs, a, b, step);
    else
        gather_from(runs.pixels.get(), fitter, width, runs, a, b, step);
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

// Smallest sum s with s / n > bound, so that a growing error sum can stop
// once it reaches s; +inf when there is no such finite bound.
double sum_cut(double bound, double n) {
    if (!(bound > 0) || !(n > 0)) return std::numeric_limits<double>::infinity();
    double c = bound * n;
    if (!std::isfinite(c)) return std::numeric_limits<double>::infinity();
    while (!(c / n > bound)) c = std::nextafter(c, std::numeric_limits<double>::infinity());
    for (double d = std::nextafter(c, 0.0); d / n > bound; d = std::nextafter(c, 0.0)) c = d;
    return c;
}

// What fit_gradient with the search learns about a sample set, with model
// sums stopped at the flat-fill error: past it a model can neither lower
// the cost nor explain any share of the variance.
struct ModelErrors {
    double flat = 0.0;
    ModelError lin, rad;        // none unless there are 64 samples and a spread
    double cx = 0.0, cy = 0.0;  // the searched centre when rad.fitted
};

ModelErrors model_errors(SampleFitter& fitter, uint64_t stops) {
    ModelErrors m;
    m.flat = fitter.flat_error();
    if (fitter.size() < 64 || !(m.flat > 0)) return m;  // every error is >= 0
    m.lin = fitter.linear_error(stops, m.flat);
    if (auto centre = fitter.radial_centre()) {
        std::tie(m.cx, m.cy) = fitter.refine_centre(centre->first, centre->second, stops, std::nullopt);
        if (const std::optional<double> e = fitter.last_refine_error())
            m.rad = {true, *e};
        else
            m.rad = fitter.radial_error(m.cx, m.cy, stops,
                                        std::fmin(m.flat, m.lin.fitted ? m.lin.error : m.flat));
    }
    return m;
}

// fit_gradient's choice: the radial model only when strictly better.
bool radial_chosen(const ModelErrors& m) {
    return m.rad.fitted && (!m.lin.fitted || m.rad.error < m.lin.error);
}

// fit_cost(samples, stops, true).cost.
double region_cost(const ModelErrors& m) {
    double error = m.flat;
    if (radial_chosen(m))
        error = m.rad.error;
    else if (m.lin.fitted)
        error = m.lin.error;
    return std::fmin(error, m.flat);
}

// The merge test of two groups on their joint samples: the joint cost
// (sum / count) when one description fits them well enough, else none.
// Same decision as taking fit_cost without, and for a radial fit near the
// limit with, the centre search; model sums stop early only where the
// outcome is already settled. When the search ran, `searched` receives
// what it found, which settles a final fit on the same samples: a passing
// cost makes the chosen error exact, and a linear error cut short lies
// above the radial one.
std::optional<double> merged_cost(SampleFitter& fitter, uint64_t stops, double limit,
                                  std::optional<ModelErrors>& searched) {
    searched.reset();
    const double n = static_cast<double>(fitter.size());
    const double flat = fitter.flat_error();
    const double variance = flat / n;
    if (!(variance > 0)) return std::nullopt;
    constexpr double kInf = std::numeric_limits<double>::infinity();

    // Both model errors are first known by bounds; an ordered sum is taken
    // only where the bounds leave a comparison open. Every test below is
    // monotone in the errors, so bounds that agree give its outcome.
    ErrorBound lin, rad;
    auto exact = [&](ErrorBound& e, bool linear) {
        if (e.exact) return;
        e.lo = e.hi = linear ? fitter.exact_linear() : fitter.exact_radial();
        e.exact = true;
    };
    std::optional<std::pair<double, double>> centre;
    if (fitter.size() >= 64) {
        // With a flat error past twice the limit, only a model below that
        // bound can pass, and such a model is always the one chosen.
        const double cut = variance > 2 * limit ? sum_cut(2 * limit, n) : kInf;
        lin = fitter.linear_bound(stops, cut);
        centre = fitter.radial_centre();
        // Cut at the linear error's upper bound: a radial error between the
        // two is not below the linear one either way.
        if (centre)
            rad = fitter.radial_bound(centre->first, centre->second, stops,
                                      std::fmin(cut, lin.fitted ? lin.hi : kInf));
    }
    bool is_radial = false;
    if (rad.fitted) {
        if (!lin.fitted || rad.hi < lin.lo) {
            is_radial = true;
        } else if (rad.lo < lin.hi) {
            exact(lin, true);
            exact(rad, false);
            is_radial = rad.lo < lin.lo;
        }
    }
    ErrorBound* chosen = is_radial ? &rad : (lin.fitted ? &lin : nullptr);
    auto joint_of = [&](double error) { return std::fmin(error, flat) / n; };
    double joint_lo = chosen ? joint_of(chosen->lo) : joint_of(flat);
    double joint_hi = chosen ? joint_of(chosen->hi) : joint_lo;
    bool search = false;
    if (is_radial && limit < joint_hi && joint_lo <= 2 * limit) {
        if (!(limit < joint_lo && joint_hi <= 2 * limit)) {
            exact(rad, false);
            joint_lo = joint_hi = joint_of(rad.lo);
        }
        search = limit < joint_lo && joint_hi <= 2 * limit;
    }
    if (search) {
        // Here the flat and linear errors exceed the limit: only a refined
        // radial error at most the limit can pass.
        exact(lin, true);
        const auto [cx, cy] = fitter.refine_from_radial_bound(centre->first, centre->second, stops);
        ErrorBound refined;
        if (const std::optional<ErrorBound> b = fitter.last_refine_bound()) {
            refined = *b;
        } else {
            const double cut = std::fmin(sum_cut(limit, n), lin.fitted ? lin.lo : kInf);
            const ModelError e = fitter.radial_error(cx, cy, stops, cut);
            refined = ErrorBound{e.fitted, true, e.error, e.error};
        }
        auto settle_refined = [&] {
            if (refined.exact) return;
            refined.lo = refined.hi = *fitter.last_refine_error();
            refined.exact = true;
        };
        is_radial = false;
        if (refined.fitted) {
            if (!lin.fitted || refined.hi < lin.lo) {
                is_radial = true;
            } else if (refined.lo < lin.lo) {
                settle_refined();
                is_radial = refined.lo < lin.lo;
            }
        }
        chosen = is_radial ? &refined : (lin.fitted ? &lin : nullptr);
        joint_lo = chosen ? joint_of(chosen->lo) : joint_of(flat);
        if (!(joint_lo <= limit && 1.0 - joint_lo / variance >= 0.85)) return std::nullopt;
        settle_refined();
        const double joint = joint_of(is_radial ? refined.lo : (lin.fitted ? lin.lo : flat));
        if (!(joint <= limit && 1.0 - joint / variance >= 0.85)) return std::nullopt;
        searched =
            ModelErrors{flat, ModelError{lin.fitted, lin.lo}, ModelError{refined.fitted, refined.lo}, cx, cy};
        return joint;
    }
    // The test falls as the joint cost grows: a failing lower end fails.
    if (!(joint_lo <= limit && 1.0 - joint_lo / variance >= 0.85)) return std::nullopt;
    double joint = joint_lo;
    if (chosen) {
        exact(*chosen, chosen == &lin);
        joint = joint_of(chosen->lo);
    }
    if (!(joint <= limit && 1.0 - joint / variance >= 0.85)) return std::nullopt;
    return joint;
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

// Row y of the band for a border width of 1 (width at least 1): 1 where
// a label of the 8-neighbourhood inside the image differs. One loop over
// the row compares all eight side by side.
template <class Label>
void band_row(const Label* labels, uint64_t width, uint64_t height, uint64_t y, uint8_t* out) {
    const uint64_t w = width;
    const Label* r = labels + y * w;
    // A missing row above or below is stood in for by the row itself,
    // whose comparisons the row's own already cover.
    const Label* u = y > 0 ? r - w : r;
    const Label* d = y + 1 < height ? r + w : r;
    if (w == 1) {
        out[0] = static_cast<uint8_t>((u[0] != r[0]) | (d[0] != r[0]));
        return;
    }
    out[0] = static_cast<uint8_t>((r[1] != r[0]) | (u[0] != r[0]) | (u[1] != r[0]) | (d[0] != r[0]) |
                                  (d[1] != r[0]));
    for (uint64_t x = 1; x + 1 < w; ++x) {
        const Label c = r[x];
        out[x] = static_cast<uint8_t>((r[x - 1] != c) | (r[x + 1] != c) | (u[x - 1] != c) | (u[x] != c) |
                                      (u[x + 1] != c) | (d[x - 1] != c) | (d[x] != c) | (d[x + 1] != c));
    }
    const uint64_t e = w - 1;
    out[e] = static_cast<uint8_t>((r[e - 1] != r[e]) | (u[e - 1] != r[e]) | (u[e] != r[e]) |
                                  (d[e - 1] != r[e]) | (d[e] != r[e]));
}

template <class Label>
std::vector<uint8_t> band_of(const Label* labels, uint64_t width, uint64_t height, uint8_t border_width) {
    const uint64_t n = width * height;
    std::vector<uint8_t> band(n, 0);
    if (border_width == 0 || n == 0) return band;
    for (uint64_t y = 0; y < height; ++y) band_row(labels, width, height, y, band.data() + y * width);

    // Each further step: the 3x3 neighbourhood of the band so far, taken
    // along rows and then along columns.
    std::vector<uint8_t> across(border_width > 1 ? n : 0);
    for (int round = 1; round < border_width; ++round) {
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t* in = band.data() + y * width;
            uint8_t* out = across.data() + y * width;
            for (uint64_t x = 0; x < width; ++x) out[x] = in[x];
            for (uint64_t x = 1; x < width; ++x) out[x] |= in[x - 1];
            for (uint64_t x = 0; x + 1 < width; ++x) out[x] |= in[x + 1];
        }
        for (uint64_t y = 0; y < height; ++y) {
            uint8_t* out = band.data() + y * width;
            const uint8_t* mid = across.data() + y * width;
            for (uint64_t x = 0; x < width; ++x) out[x] = mid[x];
            if (y > 0) {
                const uint8_t* up = across.data() + (y - 1) * width;
                for (uint64_t x = 0; x < width; ++x) out[x] |= up[x];
            }
            if (y + 1 < height) {
                const uint8_t* down = across.data() + (y + 1) * width;
                for (uint64_t x = 0; x < width; ++x) out[x] |= down[x];
            }
        }
    }
    return band;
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

// The band one row at a time for the passes over the labels: for a border
// width of 1 straight from the label rows around it, so that no band of the
// image's size is written; wider borders read the whole band.
template <class Label>
class BandRows {
public:
    BandRows(const Label* labels, uint64_t width, uint64_t height, uint8_t border_width)
        : labels_(labels), width_(width), height_(height), border_(border_width), row_(width, 0) {
        if (border_width > 1) whole_ = band_of(labels, width, height, border_width);
    }

    // The band of row y, valid until the next call.
    const uint8_t* row(uint64_t y) {
        if (border_ > 1) return whole_.data() + y * width_;
        uint8_t* out = row_.data();
        if (border_ == 1) band_row(labels_, width_, height_, y, out);
        return out;  // zeros for no border
    }

private:
    const Label* labels_;
    uint64_t width_, height_;
    uint8_t border_;
    std::vector<uint8_t> row_, whole_;
};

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
template <class Label>
RegionGradients fit_regions(std::span<const Label> labels, Label none, uint64_t width, uint64_t height,
                            uint64_t region_count, std::span<const uint8_t> pixels,
                            const GradientSettings& settings, uint32_t base) {
    RegionGradients result;
    if (region_count == 0) return result;
    result.assignments.resize(region_count);
    if (settings.stops < 2) return result;

    const uint64_t n_pixels = width * height;
    if (labels.size() != n_pixels || pixels.size() != n_pixels * 4)
        throw std::invalid_argument("gradient fitting: label or pixel array does not match the image size");

    // Pixel lists in scan order: interior pixels only, or every pixel of a
    // region too thin to be fitted on its own (then not eligible). Both
    // passes go row by row over runs of one label.
    const bool merging = (settings.merge_regions & 1u) != 0;
    BandRows<Label> bands(labels.data(), width, height, settings.border_width);
    Runs runs;
    std::vector<uint64_t> length(region_count, 0), interior(region_count, 0);
    // Neighbouring pairs, taken in the counting pass. Borders repeat their
    // pairs: a small table of pairs seen lately keeps most repeats out
    // before the sort removes the rest.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    std::vector<uint64_t> recent(merging ? 4096 : 0, std::numeric_limits<uint64_t>::max());
    auto add_pair = [&](uint32_t a, uint32_t b) {
        const std::pair<uint32_t, uint32_t> p{std::min(a, b), std::max(a, b)};
        const uint64_t key = (uint64_t{p.first} << 32) | p.second;
        uint64_t& slot = recent[(key * 0x9E3779B97F4A7C15ull) >> 52];
        if (slot == key) return;
        slot = key;
        pairs.push_back(p);
    };
    // Per row: where runs end (the last pixel of each run) and where the
    // row below differs, as flags found side by side, then visited by set bit.
    const uint64_t padded = (width + 63) / 64 * 64;
    std::vector<uint8_t> ends(padded, 0), differs(padded, 0);
    // The band as bits, 64 a word, each row starting a word: counted by
    // the first pass and read by the second. `before` holds the band
    // pixels of a row in the words before each word.
    const uint64_t row_words = padded / 64;
    std::vector<uint64_t> band_bits(row_words * height), before(row_words + 1, 0);
    auto band_before = [&](const uint64_t* bits, uint64_t x) {  // band pixels left of x
        const uint64_t w = x / 64, r = x % 64;
        return before[w] + (r == 0 ? 0 : static_cast<uint64_t>(std::popcount(bits[w] << (64 - r))));
    };
    // Calls f(label, start, end) for each run of one label but none along
    // the row.
    auto for_each_run = [&](const Label* row, auto&& f) {
        for (uint64_t x = 0; x + 1 < width; ++x) ends[x] = row[x] != row[x + 1];
        ends[width - 1] = 1;
        uint64_t start = 0;
        for_each_flag(ends.data(), padded, [&](uint64_t x) {
            const uint64_t end = x + 1;
            if (row[start] != none) f(row[start], start, end);
            start = end;
        });
    };
    for (uint64_t y = 0; y < height && width > 0; ++y) {
        const Label* row = labels.data() + y * width;
        uint64_t* bits = band_bits.data() + y * row_words;
        pack_flags(bands.row(y), width, bits);
        for (uint64_t w = 0; w < row_words; ++w) before[w + 1] = before[w] + std::popcount(bits[w]);
        for_each_run(row, [&](Label label, uint64_t start, uint64_t end) {
            if (label >= region_count) throw std::invalid_argument("gradient fitting: label out of range");
            length[label] += end - start;
            interior[label] += end - start - (band_before(bits, end) - band_before(bits, start));
            if (merging && end < width && row[end] != none) add_pair(label, row[end]);
        });
        if (merging && y + 1 < height) {
            const Label* below = row + width;
            // Borders run along rows: most differing pixels repeat the last
            // pair. One whose left neighbour has the same two labels would
            // be passed over below as such a repeat, so it is not flagged.
            differs[0] = row[0] != below[0];
            for (uint64_t x = 1; x < width; ++x)
                differs[x] = (row[x] != below[x]) & ((row[x] != row[x - 1]) | (below[x] != below[x - 1]));
            Label last_a = none, last_b = none;
            for_each_flag(differs.data(), padded, [&](uint64_t x) {
                const Label a = row[x], b = below[x];
                if ((a == last_a && b == last_b) || a == none || b == none) return;
                last_a = a;
                last_b = b;
                add_pair(a, b);
            });
        }
    }
    std::vector<uint64_t>().swap(recent);
    std::vector<uint8_t> eligible(region_count, 0);
    runs.run.resize(region_count);
    runs.last.resize(region_count);
    std::vector<uint64_t> fill(region_count);  // where each list goes on
    uint64_t kept = 0;
    for (uint64_t r = 0; r < region_count; ++r) {
        if (interior[r] >= kEligibleInterior) {
            eligible[r] = 1;
            length[r] = interior[r];
        }
        fill[r] = kept + r;  // a spare entry after each list
        runs.run[r] = Runs::Run{fill[r], length[r], Runs::kEnd, length[r]};
        runs.last[r] = r;
        kept += length[r];
    }
    std::vector<uint64_t>().swap(length);
    std::vector<uint64_t>().swap(interior);
    auto fill_lists = [&](auto* list) {
        using Entry = std::remove_pointer_t<decltype(list)>;
        auto entry_of = [&](uint64_t i) {
            if constexpr (std::is_same_v<Entry, IndexedPixel>)
                return indexed_of(pixels, i);
            else
                return ListPixel::of(pixels, i);
        };
        for (uint64_t y = 0; y < height && width > 0; ++y) {
            const Label* row = labels.data() + y * width;
            const uint64_t* bits = band_bits.data() + y * row_words;
            const uint64_t first = y * width;
            for_each_run(row, [&](Label label, uint64_t start, uint64_t end) {
                // Every pixel is written and the next one goes on top unless
                // it is kept; the spare entry after each region's list takes
                // the last write of a dropped pixel.
                uint64_t at = fill[label];
                if (eligible[label]) {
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
    };
    if (n_pixels <= uint64_t{std::numeric_limits<uint32_t>::max()} + 1) {
        runs.short_pixels.reset(new IndexedPixel[kept + region_count]);
        fill_lists(runs.short_pixels.get());
    } else {
        runs.pixels.reset(new ListPixel[kept + region_count]);
        fill_lists(runs.pixels.get());
    }

    SampleFitter fitter;
    Groups groups(region_count);
    // Model errors of a group's full sample set while its list is unchanged.
    std::vector<std::optional<ModelErrors>> found(region_count);
    if (merging) {
        // Per-region cost (mean squared error of the best description) and
        // mean colour, both from sampled estimates.
        std::vector<double> cost(region_count, 0.0);
        std::vector<std::array<double, 3>> mean(region_count);
        for (uint64_t r = 0; r < region_count; ++r) {
            const uint64_t step = estimate_step(runs.run[r].total);
            gather(fitter, width, runs, r, Runs::kEnd, step);
            if (fitter.size() != 0) {
                const ModelErrors m = model_errors(fitter, settings.stops);
                cost[r] = region_cost(m) / static_cast<double>(fitter.size());
                // With step 1 these are all of the region's samples, as its final fit sees them.
                if (step == 1) found[r] = m;
            }
            const std::array<uint64_t, 3>& sum = fitter.channel_sum();
            const double d = static_cast<double>(std::max<size_t>(fitter.size(), 1));
            for (int k = 0; k < 3; ++k) mean[r][k] = static_cast<double>(sum[k]) / d;
        }
        order_pairs(pairs, mean);

        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i + 2 < pairs.size()) {
                // Two pairs ahead: the regions' parent entries, run records
                // and costs, read for the next pair's roots, totals and limit
                // (most regions are still their group's root).
                const auto [c, d] = pairs[i + 2];
                groups.prefetch(c);
                groups.prefetch(d);
                __builtin_prefetch(&runs.run[c]);
                __builtin_prefetch(&runs.run[d]);
                __builtin_prefetch(&cost[c]);
                __builtin_prefetch(&cost[d]);
            }
            if (i + 1 < pairs.size()) {
                // The next pair's lists lie anywhere: they are fetched while
                // this pair is fitted, where it will read all of them. Its
                // roots are found early, which changes no root.
                const uint64_t na = groups.root(pairs[i + 1].first), nb = groups.root(pairs[i + 1].second);
                const uint64_t next_total = runs.run[na].total + runs.run[nb].total;
                // A pair below 64 is passed over unread.
                if (na != nb && next_total >= 64 && estimate_step(next_total) == 1) {
                    fetch_list(runs, na);
                    fetch_list(runs, nb);
                }
            }
            const auto [a, b] = pairs[i];
            const uint64_t ra = groups.root(a), rb = groups.root(b);
            if (ra == rb) continue;
            // Fewer than 64 samples fit no model, and a flat fill explains
            // none of the variance: such a pair never merges.
            const uint64_t total = runs.run[ra].total + runs.run[rb].total;
            if (total < 64) continue;
            const uint64_t step = estimate_step(total);
            gather(fitter, width, runs, ra, rb, step);
            if (fitter.size() == 0) continue;
            // A group's size is its list's length, exact in a double.
            const double size_a = static_cast<double>(runs.run[ra].total);
            const double size_b = static_cast<double>(runs.run[rb].total);
            const double limit =
                (size_a * cost[ra] + size_b * cost[rb]) / std::max(size_a + size_b, 1.0) * 1.05 + 1.0;
            std::optional<ModelErrors> searched;
            const std::optional<double> joint = merged_cost(fitter, settings.stops, limit, searched);
            if (!joint) continue;

            groups.attach(rb, ra);
            eligible[ra] = eligible[ra] | eligible[rb];
            runs.join(ra, rb);
            cost[ra] = *joint;
            // With every sample of the joined list and the search done, the
            // group's final fit is settled unless it grows again.
            found[ra] = step == 1 ? searched : std::nullopt;
        }
    }

    // Final fit of every group, in order of its smallest region index.
    constexpr int64_t kUndecided = -1, kNone = -2;
    std::vector<int64_t> decision(region_count, kUndecided);
    const double strength_min = settings.threshold / 100.0;
    const double image_pixels = static_cast<double>(std::max<uint64_t>(n_pixels, 1));
    auto accepted = [&](double error, double total) {
        return total >= 1e-9 && 1.0 - error / total >= 0.25 &&
               (strength_min <= 0 ||
                std::sqrt(std::max(total - error, 0.0) / (3.0 * image_pixels)) >= strength_min);
    };
    for (uint64_t r = 0; r < region_count; ++r) {
        const uint64_t g = groups.root(r);
        if (decision[g] == kUndecided) {
            decision[g] = kNone;
            const uint64_t index = static_cast<uint64_t>(base) + result.gradients.size();
            std::optional<GradientFit> fit;
            if (eligible[g] && index <= kNoLabel) {
                // fit_gradient with the search, built only once its errors pass.
                const bool known = found[g].has_value();
                if (!known) {
                    gather(fitter, width, runs, g, Runs::kEnd, 1);
                    found[g] = model_errors(fitter, settings.stops);
                }
                const ModelErrors& m = *found[g];
                const bool radial = radial_chosen(m);
                if ((m.lin.fitted || m.rad.fitted) && accepted(radial ? m.rad.error : m.lin.error, m.flat)) {
                    if (known) gather(fitter, width, runs, g, Runs::kEnd, 1);
                    if (radial) {
                        fit = fitter.fit_radial_at(m.cx, m.cy, settings.stops);
                    } else {
                        // The unsearched fit gives the same linear fit, unless its
                        // radial model wins there.
                        fit = fitter.fit_gradient(settings.stops, false);
                        if (!fit || fit->gradient.kind != Gradient::Kind::Linear)
                            fit = fitter.fit_gradient(settings.stops, true);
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

}  // namespace

RegionGradients fit_region_gradients(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                                     uint64_t region_count, std::span<const uint8_t> pixels,
                                     const GradientSettings& settings, uint32_t base) {
    return fit_regions(labels, kNoLabel, width, height, region_count, pixels, settings, base);
}

RegionGradients fit_region_gradients16(std::span<const uint16_t> labels, uint64_t width, uint64_t height,
                                       uint64_t region_count, std::span<const uint8_t> pixels,
                                       const GradientSettings& settings, uint32_t base) {
    return fit_regions(labels, kNoLabel16, width, height, region_count, pixels, settings, base);
}

void GradientPass::apply(Segmentation& segmentation) {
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
        mosaic::paint_labels(segmentation, labels);
        fitted = fit_region_gradients16(labels, image->width, image->height, regions, image->pixels,
                                        settings_, base);
        if (handoff_) handoff_->put(segmentation, std::move(labels));  // regions stay as painted
    } else {
        const mosaic::LabelMap map = mosaic::build_label_map(segmentation);
        fitted = fit_region_gradients(map.labels, image->width, image->height, regions, image->pixels,
                                      settings_, base);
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
