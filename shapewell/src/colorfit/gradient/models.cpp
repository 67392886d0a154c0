#include "colorfit/gradient/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/cpu_features.h"
#include "base/lanes.h"

namespace shapewell::colorfit::gradient {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kModerate = 0x1p+1000;  // squares far from overflow and underflow

// std::round without the library call: the value only matters within
// [0, 255], so anything outside (-1, 256) is clamped before rounding.
// Inside, truncation is exact and v - t is exact too; rounding away from
// zero gives 0 for every v below 0. In integers, without branches: the
// halves fall either way at random.
uint8_t to_channel(double v) {
    if (std::isnan(v)) return 0;
    if (!(v > -1.0)) return 0;
    if (!(v < 256.0)) return 255;
    const int32_t t = static_cast<int32_t>(v);
    const int32_t up = std::fabs(v - static_cast<double>(t)) >= 0.5 ? 1 : 0;
    const int32_t r = (t + up) * (v < 0.0 ? 0 : 1);
    return static_cast<uint8_t>(std::min(r, 255));
}

uint8_t channel(const Rgba& c, int k) {
    return k == 0 ? c.r : (k == 1 ? c.g : c.b);
}

// Smallest and largest value ignoring NaN; (inf, -inf) when there is none.
std::pair<double, double> finite_range(std::span<const double> values) {
    double lo = kInf, hi = -kInf;
    for (double v : values) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

struct Bin {
    uint64_t index = 0;
    uint64_t count = 0;
    double sum_t = 0.0;
    std::array<uint64_t, 3> sum{};
};

// Sum over r, g, b of (sum c^2 - (sum c)^2 / n): the flat-fill error of
// n samples with these channel sums and sums of squares.
double flat_error_of(const std::array<uint64_t, 3>& s, const std::array<uint64_t, 3>& sq, std::size_t count) {
    if (count == 0) return 0.0;
    const double n = static_cast<double>(count);
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double sk = static_cast<double>(s[k]);
        total += static_cast<double>(sq[k]) - sk * sk / n;
    }
    return total;
}

double flat_error(std::span<const GradientSample> samples) {
    std::array<uint64_t, 3> s{}, sq{};
    for (const GradientSample& p : samples) {
        for (int k = 0; k < 3; ++k) {
            const uint64_t c = channel(p.color, k);
            s[k] += c;
            sq[k] += c * c;
        }
    }
    return flat_error_of(s, sq, samples.size());
}

// Solves the 4x4 system for three right-hand sides (columns 4 to 6) by
// Gauss-Jordan elimination with partial pivoting (first row wins a tie);
// false when a pivot falls below 1e-12. Pivots and factors come from the
// matrix alone, so each right-hand side sees the operations it would see
// solved on its own.
bool solve4(std::array<std::array<double, 7>, 4> m, std::array<std::array<double, 4>, 3>& out) {
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        if (!(std::fabs(m[pivot][col]) >= 1e-12)) return false;
        std::swap(m[pivot], m[col]);
        const double p = m[col][col];
        for (int k = col; k < 7; ++k) m[col][k] /= p;
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            const double f = m[row][col];
            if (f == 0.0) continue;
            for (int k = col; k < 7; ++k) m[row][k] -= f * m[col][k];
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i) out[c][i] = m[i][4 + c];
    return true;
}

// sqrt(x^2 + y^2) with Borges's correction step without fused multiply-add
// ("An improved algorithm for hypot(a, b)", 2019), the method this C library
// uses, so results equal std::hypot; inlined for the common range, every
// other input goes to the library. The fits call it once per sample and centre.
inline double hypot_of(double x, double y) {
    const double fx = std::fabs(x), fy = std::fabs(y);
    const double ax = fx < fy ? fy : fx, ay = fx < fy ? fx : fy;
    if (!(ax <= 0x1p+511) || !(ay >= 0x1p-511)) {
        if (ay == 0.0 && ax <= 0x1p+511) return ax + ay;
        return std::hypot(x, y);
    }
    if (ay <= ax * 0x1p-54) return ax + ay;
    double h = std::sqrt(ax * ax + ay * ay);
    double t1, t2;
    if (h <= 2.0 * ay) {
        const double delta = h - ay;
        t1 = ax * (2.0 * delta - ax);
        t2 = (delta - 2.0 * (ax - ay)) * delta;
    } else {
        const double delta = h - ax;
        t1 = 2.0 * delta * (ax - 2.0 * ay);
        t2 = (4.0 * delta - ay) * ay + delta * delta;
    }
    h -= (t1 + t2) / (2.0 * h);
    return h;
}

constexpr uint64_t kMaxBins = 64;  // more bins take the general path

// The stops of a profile as the error terms read them.
struct StopTable {
    size_t m = 0;
    bool short_table = false;  // ascending, at most kTable stops
    static constexpr size_t kTable = 8;
    // Rows on cache lines of their own: a row written as a whole is read
    // back from the store as a whole.
    alignas(64) std::array<double, kMaxBins> o, gap;
    // Channel after channel, so that the lanes load each row as it is.
    alignas(64) std::array<std::array<double, kMaxBins>, 3> base, diff;
    alignas(64) std::array<double, kTable> table;  // padded with +inf
};

struct DistanceRange {
    double lo = kInf, hi = -kInf;
    bool nan = false;
};

// out[i] = hypot_of(x[i] - cx, y[i] - cy), several lanes at a time with the
// branches of hypot_of turned into selects (same operations per lane).
#if defined(SHAPEWELL_X86_LANES)
#define SHAPEWELL_GRADIENT_LANES 1

// One body for both lane widths: V is the vector type, P the intrinsic
// prefix's operations given as macros below.
#define SHAPEWELL_DISTANCE_LANES(WIDTH, SET1, LOAD, STORE, ADD, SUB, MUL, DIV, SQRT, ANDNOT, LT, LE, NLE, \
                                 NEQ, SELECT, AND, OR, ANY, MIN, MAX, UNORD, STOREU)                      \
    const auto vcx = SET1(cx), vcy = SET1(cy), sign = SET1(-0.0);                                         \
    const auto two = SET1(2.0), four = SET1(4.0);                                                         \
    const auto eps = SET1(0x1p-54), large = SET1(0x1p+511), tiny = SET1(0x1p-511), zero = SET1(0.0);      \
    auto lo_v = SET1(range.lo), hi_v = SET1(range.hi), nan_v = SET1(0.0);                                 \
    size_t i = 0;                                                                                         \
    for (; i + WIDTH <= n; i += WIDTH) {                                                                  \
        const auto fx = ANDNOT(sign, SUB(LOAD(x + i), vcx));                                              \
        const auto fy = ANDNOT(sign, SUB(LOAD(y + i), vcy));                                              \
        const auto fx_lt = LT(fx, fy);                                                                    \
        const auto ax = SELECT(fx_lt, fy, fx), ay = SELECT(fx_lt, fx, fy);                                \
        const auto h = SQRT(ADD(MUL(ax, ax), MUL(ay, ay)));                                               \
        const auto near = LE(h, MUL(two, ay));                                                            \
        const auto delta = SUB(h, SELECT(near, ay, ax));                                                  \
        const auto t1n = MUL(ax, SUB(MUL(two, delta), ax));                                               \
        const auto t2n = MUL(SUB(delta, MUL(two, SUB(ax, ay))), delta);                                   \
        const auto t1f = MUL(MUL(two, delta), SUB(ax, MUL(two, ay)));                                     \
        const auto t2f = ADD(MUL(SUB(MUL(four, delta), ay), ay), MUL(delta, delta));                      \
        const auto t1 = SELECT(near, t1n, t1f), t2 = SELECT(near, t2n, t2f);                              \
        const auto r = SUB(h, DIV(ADD(t1, t2), MUL(two, h)));                                             \
        const auto small = LE(ay, MUL(ax, eps));                                                          \
        STORE(out + i, SELECT(small, ADD(ax, ay), r));                                                    \
        /* Huge, NaN or tiny non-zero inputs: redo those lanes one by one. */                             \
        const auto odd = OR(NLE(ax, large), AND(LT(ay, tiny), NEQ(ay, zero)));                            \
        if (ANY(odd))                                                                                     \
            for (size_t j = i; j < i + WIDTH; ++j) out[j] = hypot_of(x[j] - cx, y[j] - cy);               \
        const auto d = LOAD(out + i);                                                                     \
        lo_v = MIN(lo_v, d);                                                                              \
        hi_v = MAX(hi_v, d);                                                                              \
        nan_v = OR(nan_v, UNORD(d, d));                                                                   \
    }                                                                                                     \
    double lanes[WIDTH];                                                                                  \
    STOREU(lanes, lo_v);                                                                                  \
    for (double v : lanes) range.lo = std::min(range.lo, v);                                              \
    STOREU(lanes, hi_v);                                                                                  \
    for (double v : lanes) range.hi = std::max(range.hi, v);                                              \
    range.nan = range.nan || ANY(nan_v);                                                                  \
    return i;

#define SW_SEL128(m, a, b) _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b))
#define SW_ANY128(m) (_mm_movemask_pd(m) != 0)
size_t distances_sse2(const double* x, const double* y, double cx, double cy, double* out, size_t n,
                      DistanceRange& range) {
    SHAPEWELL_DISTANCE_LANES(2, _mm_set1_pd, _mm_loadu_pd, _mm_storeu_pd, _mm_add_pd, _mm_sub_pd, _mm_mul_pd,
                             _mm_div_pd, _mm_sqrt_pd, _mm_andnot_pd, _mm_cmplt_pd, _mm_cmple_pd,
                             _mm_cmpnle_pd, _mm_cmpneq_pd, SW_SEL128, _mm_and_pd, _mm_or_pd, SW_ANY128,
                             _mm_min_pd, _mm_max_pd, _mm_cmpunord_pd, _mm_storeu_pd)
}

#define SW_LT256(a, b) _mm256_cmp_pd(a, b, _CMP_LT_OQ)
#define SW_LE256(a, b) _mm256_cmp_pd(a, b, _CMP_LE_OQ)
#define SW_NLE256(a, b) _mm256_cmp_pd(a, b, _CMP_NLE_UQ)
#define SW_NEQ256(a, b) _mm256_cmp_pd(a, b, _CMP_NEQ_UQ)
#define SW_SEL256(m, a, b) _mm256_blendv_pd(b, a, m)
#define SW_ANY256(m) (_mm256_movemask_pd(m) != 0)
#define SW_UNORD256(a, b) _mm256_cmp_pd(a, b, _CMP_UNORD_Q)
__attribute__((target("avx2"))) size_t distances_avx2(const double* x, const double* y, double cx, double cy,
                                                      double* out, size_t n, DistanceRange& range){
    SHAPEWELL_DISTANCE_LANES(4, _mm256_set1_pd, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_add_pd,
                             _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd, _mm256_andnot_pd,
                             SW_LT256, SW_LE256, SW_NLE256, SW_NEQ256, SW_SEL256, _mm256_and_pd, _mm256_or_pd,
                             SW_ANY256, _mm256_min_pd, _mm256_max_pd, SW_UNORD256, _mm256_storeu_pd)}

// The eight 64-bit lanes added as unsigned words: the library's reduction
// adds them signed, which overflows on words that reach the top bit.
SHAPEWELL_LANES_512 uint64_t lane_total(__m512i v) {
    alignas(64) uint64_t w[8];
    _mm512_store_si512(w, v);
    uint64_t total = 0;
    for (uint64_t x : w) total += x;
    return total;
}

// The same eight lanes at a time, selects by mask. (GCC 12 warns about the
// intrinsics' own undefined start values in this and the other 512-bit
// bodies.)
SHAPEWELL_INTRINSICS_BEGIN
// Distances of one group of eight samples with the operations of
// distances_avx512; `odd` gets the lanes it redoes one by one.
SHAPEWELL_LANES_512 __attribute__((always_inline)) inline __m512d hypot_lanes(__m512d x, __m512d y,
                                                                              __m512d vcx, __m512d vcy,
                                                                              __mmask8& odd) {
    const __m512d two = _mm512_set1_pd(2.0), four = _mm512_set1_pd(4.0);
    const __m512d eps = _mm512_set1_pd(0x1p-54), large = _mm512_set1_pd(0x1p+511),
                  tiny = _mm512_set1_pd(0x1p-511);
    const __m512d fx = _mm512_abs_pd(_mm512_sub_pd(x, vcx));
    const __m512d fy = _mm512_abs_pd(_mm512_sub_pd(y, vcy));
    const __mmask8 fx_lt = _mm512_cmp_pd_mask(fx, fy, _CMP_LT_OQ);
    const __m512d ax = _mm512_mask_blend_pd(fx_lt, fx, fy), ay = _mm512_mask_blend_pd(fx_lt, fy, fx);
    const __m512d h = _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(ax, ax), _mm512_mul_pd(ay, ay)));
    const __mmask8 near = _mm512_cmp_pd_mask(h, _mm512_mul_pd(two, ay), _CMP_LE_OQ);
    const __m512d delta = _mm512_sub_pd(h, _mm512_mask_blend_pd(near, ax, ay));
    const __m512d t1n = _mm512_mul_pd(ax, _mm512_sub_pd(_mm512_mul_pd(two, delta), ax));
    const __m512d t2n = _mm512_mul_pd(_mm512_sub_pd(delta, _mm512_mul_pd(two, _mm512_sub_pd(ax, ay))), delta);
    const __m512d t1f = _mm512_mul_pd(_mm512_mul_pd(two, delta), _mm512_sub_pd(ax, _mm512_mul_pd(two, ay)));
    const __m512d t2f = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(four, delta), ay), ay),
                                      _mm512_mul_pd(delta, delta));
    const __m512d t1 = _mm512_mask_blend_pd(near, t1f, t1n), t2 = _mm512_mask_blend_pd(near, t2f, t2n);
    const __m512d r = _mm512_sub_pd(h, _mm512_div_pd(_mm512_add_pd(t1, t2), _mm512_mul_pd(two, h)));
    const __mmask8 small = _mm512_cmp_pd_mask(ay, _mm512_mul_pd(ax, eps), _CMP_LE_OQ);
    odd =
        _mm512_cmp_pd_mask(ax, large, _CMP_NLE_UQ) |
        (_mm512_cmp_pd_mask(ay, tiny, _CMP_LT_OQ) & _mm512_cmp_pd_mask(ay, _mm512_setzero_pd(), _CMP_NEQ_UQ));
    return _mm512_mask_blend_pd(small, r, _mm512_add_pd(ax, ay));
}

SHAPEWELL_LANES_512 size_t distances_avx512(const double* x, const double* y, double cx, double cy,
                                            double* out, size_t n, DistanceRange& range) {
    const __m512d vcx = _mm512_set1_pd(cx), vcy = _mm512_set1_pd(cy);
    const __m512d two = _mm512_set1_pd(2.0), four = _mm512_set1_pd(4.0);
    const __m512d eps = _mm512_set1_pd(0x1p-54), large = _mm512_set1_pd(0x1p+511),
                  tiny = _mm512_set1_pd(0x1p-511);
    const __m512d zero = _mm512_setzero_pd();
    __m512d lo_v = _mm512_set1_pd(range.lo), hi_v = _mm512_set1_pd(range.hi);
    __mmask8 nan_m = 0;
    // Groups side by side, each step for every group in turn, as in the
    // error terms; four at a time keep the square roots and divisions
    // busiest.
    size_t i = 0;
    auto run = [&]<int U>(std::integral_constant<int, U>) SHAPEWELL_LANES_512 {
        for (; i + 8 * U <= n; i += 8 * U) {
            __m512d ax[U], ay[U], h[U], delta[U], r[U], d[U];
            __mmask8 near[U], odd = 0;
            for (int v = 0; v < U; ++v) {
                const __m512d fx = _mm512_abs_pd(_mm512_sub_pd(_mm512_loadu_pd(x + i + 8 * v), vcx));
                const __m512d fy = _mm512_abs_pd(_mm512_sub_pd(_mm512_loadu_pd(y + i + 8 * v), vcy));
                const __mmask8 fx_lt = _mm512_cmp_pd_mask(fx, fy, _CMP_LT_OQ);
                ax[v] = _mm512_mask_blend_pd(fx_lt, fx, fy);
                ay[v] = _mm512_mask_blend_pd(fx_lt, fy, fx);
            }
            for (int v = 0; v < U; ++v)
                h[v] =
                    _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(ax[v], ax[v]), _mm512_mul_pd(ay[v], ay[v])));
            for (int v = 0; v < U; ++v) {
                near[v] = _mm512_cmp_pd_mask(h[v], _mm512_mul_pd(two, ay[v]), _CMP_LE_OQ);
                delta[v] = _mm512_sub_pd(h[v], _mm512_mask_blend_pd(near[v], ax[v], ay[v]));
            }
            for (int v = 0; v < U; ++v) {
                const __m512d t1n = _mm512_mul_pd(ax[v], _mm512_sub_pd(_mm512_mul_pd(two, delta[v]), ax[v]));
                const __m512d t2n = _mm512_mul_pd(
                    _mm512_sub_pd(delta[v], _mm512_mul_pd(two, _mm512_sub_pd(ax[v], ay[v]))), delta[v]);
                const __m512d t1f = _mm512_mul_pd(_mm512_mul_pd(two, delta[v]),
                                                  _mm512_sub_pd(ax[v], _mm512_mul_pd(two, ay[v])));
                const __m512d t2f =
                    _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_mul_pd(four, delta[v]), ay[v]), ay[v]),
                                  _mm512_mul_pd(delta[v], delta[v]));
                const __m512d t1 = _mm512_mask_blend_pd(near[v], t1f, t1n),
                              t2 = _mm512_mask_blend_pd(near[v], t2f, t2n);
                r[v] = _mm512_sub_pd(h[v], _mm512_div_pd(_mm512_add_pd(t1, t2), _mm512_mul_pd(two, h[v])));
            }
            for (int v = 0; v < U; ++v) {
                const __mmask8 small = _mm512_cmp_pd_mask(ay[v], _mm512_mul_pd(ax[v], eps), _CMP_LE_OQ);
                d[v] = _mm512_mask_blend_pd(small, r[v], _mm512_add_pd(ax[v], ay[v]));
                _mm512_storeu_pd(out + i + 8 * v, d[v]);
                // Huge, NaN or tiny non-zero inputs: redone one by one below.
                odd |= _mm512_cmp_pd_mask(ax[v], large, _CMP_NLE_UQ) |
                       (_mm512_cmp_pd_mask(ay[v], tiny, _CMP_LT_OQ) &
                        _mm512_cmp_pd_mask(ay[v], zero, _CMP_NEQ_UQ));
            }
            if (odd) {
                for (size_t j = i; j < i + 8 * U; ++j) out[j] = hypot_of(x[j] - cx, y[j] - cy);
                for (int v = 0; v < U; ++v) d[v] = _mm512_loadu_pd(out + i + 8 * v);
            }
            for (int v = 0; v < U; ++v) {
                lo_v = _mm512_min_pd(lo_v, d[v]);
                hi_v = _mm512_max_pd(hi_v, d[v]);
                nan_m |= _mm512_cmp_pd_mask(d[v], d[v], _CMP_UNORD_Q);
            }
        }
    };
    run(std::integral_constant<int, 4>{});
    run(std::integral_constant<int, 1>{});
    if (i < n) {
        // The last few samples as one group, padded with copies of the
        // last: a copy's distance is one the range holds already.
        const size_t len = n - i;
        const __mmask8 m = static_cast<__mmask8>((1u << len) - 1);
        __mmask8 odd;
        __m512d d = hypot_lanes(_mm512_mask_loadu_pd(_mm512_set1_pd(x[n - 1]), m, x + i),
                                _mm512_mask_loadu_pd(_mm512_set1_pd(y[n - 1]), m, y + i), vcx, vcy, odd);
        if (odd) {
            alignas(64) double redo[8];
            for (size_t j = 0; j < 8; ++j) {
                const size_t k = i + std::min(j, len - 1);
                redo[j] = hypot_of(x[k] - cx, y[k] - cy);
            }
            d = _mm512_load_pd(redo);
        }
        _mm512_mask_storeu_pd(out + i, m, d);
        lo_v = _mm512_min_pd(lo_v, d);
        hi_v = _mm512_max_pd(hi_v, d);
        nan_m |= _mm512_cmp_pd_mask(d, d, _CMP_UNORD_Q);
        i = n;
    }
    // Reduced in lanes: without NaN (with one, the range is not used) and
    // with no -0.0 among distances, any order gives the same ends.
    range.lo = _mm512_reduce_min_pd(lo_v);
    range.hi = _mm512_reduce_max_pd(hi_v);
    range.nan = range.nan || nan_m != 0;
    return i;
}

// The eight 64-bit lanes of each of eight registers added up, register b's
// total in lane b (integers: any order is exact).
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 __m512i lane_totals(const __m512i (&v)[8]) {
    __m512i pair[4], quad[2];
    for (int k = 0; k < 4; ++k)
        pair[k] = _mm512_add_epi64(_mm512_unpacklo_epi64(v[2 * k], v[2 * k + 1]),
                                   _mm512_unpackhi_epi64(v[2 * k], v[2 * k + 1]));
    // pair[k] holds registers 2k, 2k + 1 side by side in each 128-bit block.
    for (int k = 0; k < 2; ++k)
        quad[k] = _mm512_add_epi64(_mm512_shuffle_i64x2(pair[2 * k], pair[2 * k + 1], 0x88),
                                   _mm512_shuffle_i64x2(pair[2 * k], pair[2 * k + 1], 0xdd));
    // quad[k]: registers 4k, 4k + 1 over lanes 0-3, then over lanes 4-7;
    // registers 4k + 2, 4k + 3 the same.
    const __m512i lo = _mm512_shuffle_i64x2(quad[0], quad[1], 0x88);
    const __m512i hi = _mm512_shuffle_i64x2(quad[0], quad[1], 0xdd);
    // Block j of lo holds registers 2j, 2j + 1 over lanes 0-3, of hi over
    // lanes 4-7.
    return _mm512_add_epi64(lo, hi);
}
SHAPEWELL_INTRINSICS_END

// Row b has every bit of lane b set.
alignas(64) constexpr uint64_t kOneLane[8][8] = {{~0ull, 0, 0, 0, 0, 0, 0, 0}, {0, ~0ull, 0, 0, 0, 0, 0, 0},
                                                 {0, 0, ~0ull, 0, 0, 0, 0, 0}, {0, 0, 0, ~0ull, 0, 0, 0, 0},
                                                 {0, 0, 0, 0, ~0ull, 0, 0, 0}, {0, 0, 0, 0, 0, ~0ull, 0, 0},
                                                 {0, 0, 0, 0, 0, 0, ~0ull, 0}, {0, 0, 0, 0, 0, 0, 0, ~0ull}};

// Sums of at most 8 bins, a row per kind, written and read back as whole
// rows: a load of a row then takes it straight from the store.
struct ShortBins {
    alignas(64) uint64_t count[8];
    alignas(64) uint64_t sum[3][8];  // channel after channel
    alignas(64) double sum_t[8];
};

// bin_sums_avx2 with the bins of t computed here, eight at a time. The t
// sums stay one register, a lane per bin, added to sample by sample from
// +0.0. The
// integer sums need no order: each bin keeps one packed word (count, r, g,
// b) per position in the group of eight, and a group adds its samples to
// the bins by one masked add per bin. Each group's bins are found four
// groups ahead: the chain of t sums then waits on no division of its own
// group.
SHAPEWELL_LANES_512 void bin_sums_avx512(const double* t, double tmin, double range, double bins_d,
                                         uint32_t last_bin, const uint8_t* c0, const uint8_t* c1,
                                         const uint8_t* c2, size_t n, ShortBins& out) {
    __m512d acc_t = _mm512_setzero_pd();
    __m512i count_v = _mm512_setzero_si512(), sum_v[3] = {count_v, count_v, count_v};
    const __m512i low32 = _mm512_set1_epi64(0xffffffff);
    __m512i acc[8];
    const __m512d vmin = _mm512_set1_pd(tmin), vrange = _mm512_set1_pd(range), vbins = _mm512_set1_pd(bins_d);
    const __m256i vlast = _mm256_set1_epi32(static_cast<int32_t>(last_bin));
    const __m512i one64 = _mm512_set1_epi64(1);
    const __m512i low16 = _mm512_set1_epi64(0x0000ffff0000ffff);
    // A lane gains one sample per group: fields of 16 bits hold 257 groups
    // of colours. The lane sums are taken with the fields two to a word of
    // 32 bits each.
    constexpr size_t kChunk = 257 * 8;
    alignas(64) uint8_t bin[kChunk];  // per sample of the chunk; 8 (no bin) past the end
    size_t i = 0;
    while (i < n) {
        for (size_t k = 0; k < 8; ++k) acc[k] = _mm512_setzero_si512();
        const size_t from = i, end = std::min(n, i + kChunk);
        // The bins of a group, found a few groups ahead of its sums: the
        // divisions run beside the chain of t sums instead of before it.
        auto find = [&](size_t g) SHAPEWELL_LANES_512 __attribute__((always_inline)) {
            const size_t len = std::min<size_t>(8, end - g);
            const __m512d v = _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << len) - 1), t + g);
            __m256i k = _mm256_min_epu32(
                _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_div_pd(_mm512_sub_pd(v, vmin), vrange), vbins)),
                vlast);
            if (len < 8) {
                const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(len)),
                                                          _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
                k = _mm256_blendv_epi8(_mm256_set1_epi32(8), k, inside);
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bin + (g - from)),
                             _mm512_cvtepi32_epi8(_mm512_zextsi256_si512(k)));
        };
        constexpr size_t kAhead = 4 * 8;
        for (size_t g = from; g < end && g < from + kAhead; g += 8) find(g);
        for (; i < end; i += 8) {
            if (i + kAhead < end) find(i + kAhead);
            const size_t len = std::min<size_t>(8, end - i);
            const uint8_t* b8 = bin + (i - from);
            __m512i v0, v1, v2;
            if (len == 8) {
                v0 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + i)));
                v1 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + i)));
                v2 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c2 + i)));
            } else if (n >= 8) {
                // The top bytes of the eight that end at n; lanes past the
                // end get no bin.
                auto last = [&](const uint8_t* c) SHAPEWELL_LANES_512 __attribute__((always_inline)) {
                    uint64_t word;
                    std::memcpy(&word, c + n - 8, 8);
                    return _mm512_cvtepu8_epi64(
                        _mm_cvtsi64_si128(static_cast<int64_t>(word >> (8 * (8 - len)))));
                };
                v0 = last(c0);
                v1 = last(c1);
                v2 = last(c2);
            } else {
                // Lanes past the end get no bin.
                alignas(64) uint64_t w0[8] = {}, w1[8] = {}, w2[8] = {};
                for (size_t j = 0; j < len; ++j) {
                    w0[j] = c0[i + j];
                    w1[j] = c1[i + j];
                    w2[j] = c2[i + j];
                }
                v0 = _mm512_load_si512(w0);
                v1 = _mm512_load_si512(w1);
                v2 = _mm512_load_si512(w2);
            }
            // The sample's t in its bin's lane, +0.0 in the others, kept
            // by a row of bits rather than a mask register: the chain then
            // adds at the pace of its adds.
            for (size_t j = 0; j < len; ++j)
                acc_t = _mm512_add_pd(acc_t, _mm512_castsi512_pd(_mm512_and_si512(
                                                 _mm512_load_si512(kOneLane[b8[j]]),
                                                 _mm512_castpd_si512(_mm512_set1_pd(t[i + j])))));
            const __m512i packed =
                _mm512_or_si512(_mm512_or_si512(one64, _mm512_slli_epi64(v0, 16)),
                                _mm512_or_si512(_mm512_slli_epi64(v1, 32), _mm512_slli_epi64(v2, 48)));
            const __m512i k64 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b8)));
            for (size_t b = 0; b < 8; ++b) {
                const __mmask8 m = _mm512_cmpeq_epi64_mask(k64, _mm512_set1_epi64(static_cast<int64_t>(b)));
                acc[b] = _mm512_mask_add_epi64(acc[b], m, acc[b], packed);
            }
        }
        // Count and g in one word, r and b in the other, 32 bits each: a
        // field's sum over the lanes stays below 2^19.
        __m512i even[8], odd[8];
        for (size_t b = 0; b < 8; ++b) {
            even[b] = _mm512_and_si512(acc[b], low16);
            odd[b] = _mm512_and_si512(_mm512_srli_epi64(acc[b], 16), low16);
        }
        const __m512i total_even = lane_totals(even), total_odd = lane_totals(odd);
        count_v = _mm512_add_epi64(count_v, _mm512_and_si512(total_even, low32));
        sum_v[0] = _mm512_add_epi64(sum_v[0], _mm512_and_si512(total_odd, low32));
        sum_v[1] = _mm512_add_epi64(sum_v[1], _mm512_srli_epi64(total_even, 32));
        sum_v[2] = _mm512_add_epi64(sum_v[2], _mm512_srli_epi64(total_odd, 32));
    }
    _mm512_store_si512(out.count, count_v);
    for (size_t c = 0; c < 3; ++c) _mm512_store_si512(out.sum[c], sum_v[c]);
    _mm512_store_pd(out.sum_t, acc_t);
}
SHAPEWELL_INTRINSICS_END

// The stops of at most 8 bins straight into the table the error terms
// read, with the end stops extended, as profile, extend_end_stops and
// fill_table make them one after the other: the same operations on the
// same values, one lane per stop. First the stop values, one lane per bin:
// the mean t, shifted, scaled and clamped to [0, 1], and the mean colours
// as to_channel rounds them (every mean lies in [0, 255]); then the bins of
// at least 8 samples moved to the front. False where the profile gives no
// stops (fewer than 2, or a spread below 6 levels in every channel).
// Counts and sums stay below 2^52, where the bit pattern plus 2^52 is exact.
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 bool short_stops_avx512(const ShortBins& bins, size_t nb, double shift, double scale,
                                            StopTable& st) {
    const __m512i magic = _mm512_set1_epi64(0x4330000000000000);
    const __m512d magic_d = _mm512_set1_pd(0x1p52);
    auto exact = [&](__m512i v) SHAPEWELL_LANES_512 {
        return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(v, magic)), magic_d);
    };
    const __m512i counts = _mm512_load_si512(bins.count);
    const __m512d cnt = exact(counts);
    // std::clamp((mean - shift) / scale, 0, 1) lane by lane.
    const __m512d scaled =
        _mm512_div_pd(_mm512_sub_pd(_mm512_div_pd(_mm512_load_pd(bins.sum_t), cnt), _mm512_set1_pd(shift)),
                      _mm512_set1_pd(scale));
    const __m512d zero = _mm512_setzero_pd(), unit = _mm512_set1_pd(1.0);
    const __m512d floored = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(scaled, zero, _CMP_LT_OQ), scaled, zero);
    const __m512d offs = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(unit, floored, _CMP_LT_OQ), floored, unit);
    const __m512d half = _mm512_set1_pd(0.5), top = _mm512_set1_pd(255.0);
    // to_channel of a value in [0, 256): the integer part, one up from a
    // half on, at most 255. The integer part is rounded in place rather
    // than through integers, which takes two conversions.
    auto round_channel = [&](__m512d v) SHAPEWELL_LANES_512 {
        const __m512d t = _mm512_roundscale_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __mmask8 up = _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(v, t)), half, _CMP_GE_OQ);
        return _mm512_min_pd(_mm512_mask_add_pd(t, up, t, unit), top);
    };
    const __mmask8 kept = _mm512_mask_cmp_epu64_mask(static_cast<__mmask8>((1u << nb) - 1), counts,
                                                     _mm512_set1_epi64(8), _MM_CMPINT_NLT);
    const unsigned m = static_cast<unsigned>(__builtin_popcount(kept));
    if (m < 2) return false;
    const __mmask8 live = static_cast<__mmask8>((1u << m) - 1);
    const __mmask8 inner = static_cast<__mmask8>((1u << (m - 1)) - 1);  // stops with one after them
    const __mmask8 last = static_cast<__mmask8>(1u << (m - 1));
    __m512d c[3];
    double spread = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        c[k] = _mm512_maskz_compress_pd(
            kept, round_channel(_mm512_div_pd(exact(_mm512_load_si512(bins.sum[k])), cnt)));
        spread =
            std::max(spread, _mm512_mask_reduce_max_pd(live, c[k]) - _mm512_mask_reduce_min_pd(live, c[k]));
    }
    if (!(spread >= 6.0)) return false;
    __m512d o = _mm512_maskz_compress_pd(kept, offs);
    alignas(64) double ov[8];
    _mm512_store_pd(ov, o);

    // End stops: each channel (cb - ca) * f + ca through to_channel, which
    // the clamp to [0, 256] leaves as it is for every value but NaN, which
    // it takes to 0 as to_channel does.
    const __m512i next = _mm512_setr_epi64(1, 2, 3, 4, 5, 6, 7, 7),
                  prev = _mm512_setr_epi64(0, 0, 1, 2, 3, 4, 5, 6);
    const __m512d ceiling = _mm512_set1_pd(256.0);
    auto extend = [&](const __m512d(&src)[3], __m512i from, double f, __m512d(&out)[3]) SHAPEWELL_LANES_512 {
        const __m512d vf = _mm512_set1_pd(f);
        for (size_t k = 0; k < 3; ++k) {
            const __m512d a = _mm512_permutexvar_pd(from, src[k]);
            const __m512d e = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(src[k], a), vf), a);
            // max with NaN gives its second operand, 0.
            const __m512d v = _mm512_min_pd(_mm512_max_pd(e, zero), ceiling);
            out[k] = round_channel(v);
        }
    };
    const double d_first = ov[0] - ov[1];
    const double f_first = std::fabs(d_first) < 1e-9 ? 0.0 : (0.0 - ov[1]) / d_first;
    // With two stops the first is the one just extended.
    const double oa = m == 2 ? 0.0 : ov[m - 2], ob = ov[m - 1];
    const double d_last = ob - oa;
    const double f_last = std::fabs(d_last) < 1e-9 ? 0.0 : (1.0 - oa) / d_last;
    __m512d head[3], tail[3];
    extend(c, next, f_first, head);
    if (m == 2) {
        for (size_t k = 0; k < 3; ++k) c[k] = _mm512_mask_mov_pd(c[k], 1, head[k]);
        extend(c, prev, f_last, tail);
    } else {
        // From three stops on, the last two are untouched by the first
        // extension: both go side by side.
        extend(c, prev, f_last, tail);
        for (size_t k = 0; k < 3; ++k) c[k] = _mm512_mask_mov_pd(c[k], 1, head[k]);
    }
    for (size_t k = 0; k < 3; ++k) c[k] = _mm512_mask_mov_pd(c[k], last, tail[k]);
    o = _mm512_mask_mov_pd(_mm512_mask_mov_pd(o, 1, zero), last, unit);

    const __m512d o_next = _mm512_permutexvar_pd(next, o);
    const bool ascending = (_mm512_cmp_pd_mask(o, o_next, _CMP_LE_OQ) & inner) == inner;
    st.m = m;
    st.short_table = ascending;
    _mm512_storeu_pd(st.o.data(), o);
    _mm512_storeu_pd(st.gap.data(), _mm512_mask_blend_pd(inner, unit, _mm512_sub_pd(o_next, o)));
    for (size_t k = 0; k < 3; ++k) {
        _mm512_storeu_pd(st.base[k].data(), c[k]);
        _mm512_storeu_pd(st.diff[k].data(),
                         _mm512_maskz_mov_pd(inner, _mm512_sub_pd(_mm512_permutexvar_pd(next, c[k]), c[k])));
    }
    const __m512d inf = _mm512_set1_pd(kInf);
    _mm512_storeu_pd(st.table.data(), ascending ? _mm512_mask_blend_pd(live, inf, o) : inf);
    return true;
}
SHAPEWELL_INTRINSICS_END

// Sums of at most 8 bins (each bin's count and colour sums, its t sum in
// sample order) added to count, sum and sum_t. The t sums sit in lanes and
// every sample adds +0.0 to the lanes of the other bins, which leaves them
// as they are: a sum that starts at +0.0 never becomes -0.0. The integer
// sums go to packed words (count, r, g) in four interleaved tables, emptied
// before a field could overflow.
__attribute__((target("avx2"))) void bin_sums_avx2(const uint32_t* bin, const double* t, const uint8_t* c0,
                                                   const uint8_t* c1, const uint8_t* c2, size_t n,
                                                   uint64_t* count, std::array<uint64_t, 3>* sum,
                                                   double* sum_t) {
    const __m256i ids_lo = _mm256_setr_epi64x(0, 1, 2, 3), ids_hi = _mm256_setr_epi64x(4, 5, 6, 7);
    __m256d acc_lo = _mm256_loadu_pd(sum_t), acc_hi = _mm256_loadu_pd(sum_t + 4);
    uint64_t packed[4][8] = {}, blue[4][8] = {};
    constexpr size_t kChunk = 4 * 65535;  // at most 65535 samples per table
    size_t i = 0;
    while (i < n) {
        const size_t end = std::min(n, i + kChunk);
        for (; i < end; ++i) {
            const uint32_t k = bin[i];
            const __m256i kv = _mm256_set1_epi64x(k);
            const __m256d tv = _mm256_set1_pd(t[i]);
            acc_lo =
                _mm256_add_pd(acc_lo, _mm256_and_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(ids_lo, kv)), tv));
            acc_hi =
                _mm256_add_pd(acc_hi, _mm256_and_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(ids_hi, kv)), tv));
            packed[i & 3][k] += 1 | (uint64_t{c0[i]} << 16) | (uint64_t{c1[i]} << 40);
            blue[i & 3][k] += c2[i];
        }
        for (size_t c = 0; c < 4; ++c) {
            for (size_t k = 0; k < 8; ++k) {
                const uint64_t w = packed[c][k];
                count[k] += w & 0xffff;
                sum[k][0] += (w >> 16) & 0xffffff;
                sum[k][1] += w >> 40;
                sum[k][2] += blue[c][k];
                packed[c][k] = blue[c][k] = 0;
            }
        }
    }
    _mm256_storeu_pd(sum_t, acc_lo);
    _mm256_storeu_pd(sum_t + 4, acc_hi);
}

// The moment sums of SampleFitter::prepare over whole groups of eight
// samples, with the squared distances into `square`. Every product is formed
// as the plain loop forms it, eight samples side by side; each block of eight
// products is then turned so that one lane holds one sum and adds the
// samples in order. sums[b][j]: block 0 a01 a02 a03 a11 a12 a13 a22 a23,
// block 1 a33 r1 (r, g, b) r2 (r, g, b) r3 (r), block 2 r3 (g, b) then sxc,
// syc per channel. Returns the samples done.
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 size_t moments_avx512(const double* x, const double* y, const uint8_t* c0,
                                          const uint8_t* c1, const uint8_t* c2, size_t n, double mx,
                                          double my, const std::array<double, 3>& mean,
                                          std::array<double, 24>& sums, double* square, double& square_max,
                                          bool& moderate) {
    const __m512d vmx = _mm512_set1_pd(mx), vmy = _mm512_set1_pd(my);
    const __m512d m0 = _mm512_set1_pd(mean[0]), m1 = _mm512_set1_pd(mean[1]), m2 = _mm512_set1_pd(mean[2]);
    const __m512d limit = _mm512_set1_pd(kModerate);
    // Lane picks of the three rounds of the 8 x 8 turn.
    const __m512i pair_lo = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i pair_hi = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    const __m512i half_lo = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i half_hi = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    __m512d acc[3];
    for (int b = 0; b < 3; ++b) acc[b] = _mm512_loadu_pd(sums.data() + 8 * b);
    __m512d top = _mm512_set1_pd(square_max);
    __mmask8 within = moderate ? 0xff : 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d dx = _mm512_sub_pd(_mm512_loadu_pd(x + i), vmx);
        const __m512d dy = _mm512_sub_pd(_mm512_loadu_pd(y + i), vmy);
        const __m512d q = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
        _mm512_storeu_pd(square + i, q);
        within &= _mm512_cmp_pd_mask(q, limit, _CMP_LE_OQ);
        top = _mm512_max_pd(q, top);  // a NaN square leaves top as it is
        auto colour = [&](const uint8_t* c) SHAPEWELL_LANES_512 __attribute__((always_inline)) {
            return _mm512_cvtepi32_pd(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i))));
        };
        const __m512d v0 = colour(c0), v1 = colour(c1), v2 = colour(c2);
        const __m512d d0 = _mm512_sub_pd(v0, m0), d1 = _mm512_sub_pd(v1, m1), d2 = _mm512_sub_pd(v2, m2);
        const __m512d terms[3][8] = {
            {dx, dy, q, _mm512_mul_pd(dx, dx), _mm512_mul_pd(dx, dy), _mm512_mul_pd(dx, q),
             _mm512_mul_pd(dy, dy), _mm512_mul_pd(dy, q)},
            {_mm512_mul_pd(q, q), _mm512_mul_pd(dx, v0), _mm512_mul_pd(dx, v1), _mm512_mul_pd(dx, v2),
             _mm512_mul_pd(dy, v0), _mm512_mul_pd(dy, v1), _mm512_mul_pd(dy, v2), _mm512_mul_pd(q, v0)},
            {_mm512_mul_pd(q, v1), _mm512_mul_pd(q, v2), _mm512_mul_pd(dx, d0), _mm512_mul_pd(dy, d0),
             _mm512_mul_pd(dx, d1), _mm512_mul_pd(dy, d1), _mm512_mul_pd(dx, d2), _mm512_mul_pd(dy, d2)}};
        for (int b = 0; b < 3; ++b) {
            const __m512d* r = terms[b];
            __m512d t[8], u[8], sample[8];
            for (int k = 0; k < 4; ++k) {
                t[2 * k] = _mm512_unpacklo_pd(r[2 * k], r[2 * k + 1]);
                t[2 * k + 1] = _mm512_unpackhi_pd(r[2 * k], r[2 * k + 1]);
            }
            for (int k = 0; k < 2; ++k) {
                u[4 * k] = _mm512_permutex2var_pd(t[4 * k], pair_lo, t[4 * k + 2]);
                u[4 * k + 1] = _mm512_permutex2var_pd(t[4 * k], pair_hi, t[4 * k + 2]);
                u[4 * k + 2] = _mm512_permutex2var_pd(t[4 * k + 1], pair_lo, t[4 * k + 3]);
                u[4 * k + 3] = _mm512_permutex2var_pd(t[4 * k + 1], pair_hi, t[4 * k + 3]);
            }
            // u[0] samples 0, 4; u[1] 2, 6; u[2] 1, 5; u[3] 3, 7 (terms 0-3,
            // then u[4..7] the same for terms 4-7).
            sample[0] = _mm512_permutex2var_pd(u[0], half_lo, u[4]);
            sample[4] = _mm512_permutex2var_pd(u[0], half_hi, u[4]);
            sample[2] = _mm512_permutex2var_pd(u[1], half_lo, u[5]);
            sample[6] = _mm512_permutex2var_pd(u[1], half_hi, u[5]);
            sample[1] = _mm512_permutex2var_pd(u[2], half_lo, u[6]);
            sample[5] = _mm512_permutex2var_pd(u[2], half_hi, u[6]);
            sample[3] = _mm512_permutex2var_pd(u[3], half_lo, u[7]);
            sample[7] = _mm512_permutex2var_pd(u[3], half_hi, u[7]);
            for (int k = 0; k < 8; ++k) acc[b] = _mm512_add_pd(acc[b], sample[k]);
        }
    }
    for (int b = 0; b < 3; ++b) _mm512_storeu_pd(sums.data() + 8 * b, acc[b]);
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, top);
    for (double v : lanes) square_max = v > square_max ? v : square_max;
    moderate = within == 0xff;
    return i;
}
SHAPEWELL_INTRINSICS_END

// The sum of values that are all whole numbers in [0, 2^32], as a
// 64-bit integer; false when one is not (or is NaN). Such a sum taken in
// doubles, in any order, is exact while it stays at most 2^53.
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 bool whole_sum_avx512(const double* v, size_t n, uint64_t& total) {
    const __m512d top = _mm512_set1_pd(0x1p32), zero = _mm512_setzero_pd();
    __m512i acc = _mm512_setzero_si512();
    __mmask8 bad = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_loadu_pd(v + i);
        bad |= _mm512_cmp_pd_mask(x, zero, _CMP_NGE_UQ) | _mm512_cmp_pd_mask(x, top, _CMP_NLT_UQ) |
               _mm512_cmp_pd_mask(_mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), x,
                                  _CMP_NEQ_UQ);
        acc = _mm512_add_epi64(acc, _mm512_cvtepu32_epi64(_mm512_cvttpd_epu32(x)));
    }
    if (bad) return false;
    uint64_t sum = lane_total(acc);
    for (; i < n; ++i) {
        const double x = v[i];
        if (!(x >= 0.0 && x < 0x1p32 && x == std::trunc(x))) return false;
        sum += static_cast<uint64_t>(x);
    }
    total = sum;
    return true;
}
SHAPEWELL_INTRINSICS_END

// out[i] = (x[i] - mx) * ux + (y[i] - my) * uy over whole groups of
// eight; per lane into lo and hi the smallest and largest value as
// std::min and std::max keep them (NaN never taken), and whether one is
// NaN. Returns the samples done.
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 size_t project_avx512(const double* x, const double* y, double mx, double my, double ux,
                                          double uy, double* out, size_t n, double* lo, double* hi,
                                          bool& nan) {
    const __m512d vmx = _mm512_set1_pd(mx), vmy = _mm512_set1_pd(my);
    const __m512d vux = _mm512_set1_pd(ux), vuy = _mm512_set1_pd(uy);
    __m512d lo_v = _mm512_set1_pd(kInf), hi_v = _mm512_set1_pd(-kInf);
    __mmask8 nan_m = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d t = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(_mm512_loadu_pd(x + i), vmx), vux),
                                        _mm512_mul_pd(_mm512_sub_pd(_mm512_loadu_pd(y + i), vmy), vuy));
        _mm512_storeu_pd(out + i, t);
        nan_m |= _mm512_cmp_pd_mask(t, t, _CMP_UNORD_Q);
        lo_v = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, lo_v, _CMP_LT_OQ), lo_v, t);
        hi_v = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(hi_v, t, _CMP_LT_OQ), hi_v, t);
    }
    _mm512_storeu_pd(lo, lo_v);
    _mm512_storeu_pd(hi, hi_v);
    nan = nan || nan_m != 0;
    return i;
}
SHAPEWELL_INTRINSICS_END

// Sum and sum of squares of n bytes (integers: any order is exact).
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 void byte_sums_avx512(const uint8_t* c, size_t n, uint64_t& sum, uint64_t& squares) {
    __m512i acc = _mm512_setzero_si512(), acc_sq = _mm512_setzero_si512();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512i v = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + i)));
        acc = _mm512_add_epi64(acc, v);
        acc_sq = _mm512_add_epi64(acc_sq, _mm512_mul_epu32(v, v));
    }
    uint64_t s = lane_total(acc), q = lane_total(acc_sq);
    for (; i < n; ++i) {
        s += c[i];
        q += uint64_t{c[i]} * c[i];
    }
    sum = s;
    squares = q;
}
SHAPEWELL_INTRINSICS_END

// Whether (x, y) is one of the n points of xs, ys, compared as ==
// compares them; entries up to n rounded up to 8 are read, padded with NaN,
// which equals nothing.
SHAPEWELL_INTRINSICS_BEGIN
SHAPEWELL_LANES_512 bool seen_avx512(const double* xs, const double* ys, size_t n, double x, double y) {
    const __m512d vx = _mm512_set1_pd(x), vy = _mm512_set1_pd(y);
    __mmask8 hit = 0;
    for (size_t j = 0; j < n; j += 8)
        hit |= _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(_mm512_load_pd(xs + j), vx, _CMP_EQ_OQ),
                                       _mm512_load_pd(ys + j), vy, _CMP_EQ_OQ);
    return hit != 0;
}
SHAPEWELL_INTRINSICS_END

// Widest lanes of the CPU; lanes_in_use may be lowered by tests.
const unsigned kLanesFound = !base::cpu_has_avx2() ? 2u : base::cpu_has_avx512f() ? 8u : 4u;
unsigned lanes_in_use = kLanesFound;
#endif

// Also the smallest and largest distance (a NaN distance only sets nan;
// distances are never -0.0, so lane order cannot change either end).
DistanceRange distances(const double* x, const double* y, double cx, double cy, double* out, size_t n) {
    DistanceRange range;
    size_t i = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    i = lanes_in_use >= 8   ? distances_avx512(x, y, cx, cy, out, n, range)
        : lanes_in_use >= 4 ? distances_avx2(x, y, cx, cy, out, n, range)
                            : distances_sse2(x, y, cx, cy, out, n, range);
#endif
    for (; i < n; ++i) {
        const double d = hypot_of(x[i] - cx, y[i] - cy);
        out[i] = d;
        range.nan = range.nan || std::isnan(d);
        range.lo = std::min(range.lo, d);
        range.hi = std::max(range.hi, d);
    }
    return range;
}

}  // namespace

struct SampleFitter::Moments {
    double mx = 0.0, my = 0.0, max_r = 0.0;
    std::array<double, 3> mean{};
    std::array<std::array<double, 4>, 4> a{};    // radial centre normal matrix
    std::array<std::array<double, 4>, 3> rhs{};  // and right-hand sides
    std::array<double, 3> sxc{}, syc{};          // linear colour covariances
    bool centre_done = false;
    std::optional<std::pair<double, double>> centre;
};

struct SampleFitter::Profile {
    std::array<uint64_t, kMaxBins> count{};
    std::array<double, kMaxBins> sum_t{};
    std::array<std::array<uint64_t, 3>, kMaxBins> sum{};
    // Stops made straight into their table: stops_ is then filled only
    // when a fit is given out.
    StopTable table;
    bool table_ready = false;
};

SampleFitter::SampleFitter() : m_(std::make_unique<Moments>()), p_(std::make_unique<Profile>()) {}
SampleFitter::~SampleFitter() = default;

void SampleFitter::clear() {
    x_.clear();
    y_.clear();
    for (auto& c : c_) c.clear();
    sx_ = sy_ = 0.0;
    sum_ = {};
    sq_ = {};
    moments_ready_ = false;
    wide_ready_ = false;
}

void SampleFitter::assign(std::span<const GradientSample> samples) {
    const Slots out = open_slots(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const GradientSample& p = samples[i];
        out.x[i] = p.x;
        out.y[i] = p.y;
        out.r[i] = p.color.r;
        out.g[i] = p.color.g;
        out.b[i] = p.color.b;
    }
    close_slots(samples.size());
}

SampleFitter::Slots SampleFitter::open_slots(size_t n) {
    clear();
    x_.resize(n);
    y_.resize(n);
    for (auto& c : c_) c.resize(n);
    return Slots{x_.data(), y_.data(), c_[0].data(), c_[1].data(), c_[2].data()};
}

void SampleFitter::close_slots(size_t used) {
    x_.resize(used);
    y_.resize(used);
    for (auto& c : c_) c.resize(used);
#if defined(SHAPEWELL_GRADIENT_LANES)
    // The sums in sample order. Pixel positions are whole numbers: every
    // partial sum of those is exact below 2^53, so any order gives it.
    uint64_t whole_x = 0, whole_y = 0;
    if (lanes_in_use >= 8 && whole_sum_avx512(x_.data(), used, whole_x) &&
        whole_sum_avx512(y_.data(), used, whole_y) && whole_x <= (uint64_t{1} << 53) &&
        whole_y <= (uint64_t{1} << 53)) {
        sx_ = static_cast<double>(whole_x);
        sy_ = static_cast<double>(whole_y);
    } else
#endif
    {
        double sx = 0.0, sy = 0.0;  // in sample order
        for (size_t i = 0; i < used; ++i) {
            sx += x_[i];
            sy += y_[i];
        }
        sx_ = sx;
        sy_ = sy;
    }
    for (int k = 0; k < 3; ++k) {
#if defined(SHAPEWELL_GRADIENT_LANES)
        if (lanes_in_use >= 8) {
            byte_sums_avx512(c_[k].data(), used, sum_[k], sq_[k]);
            continue;
        }
#endif
        uint64_t s = 0, q = 0;
        for (const uint8_t v : c_[k]) {
            s += v;
            q += uint64_t{v} * v;
        }
        sum_[k] = s;
        sq_[k] = q;
    }
    moments_ready_ = false;
    wide_ready_ = false;
}

std::vector<GradientStop> SampleFitter::listed_stops() {
    const Profile& p = *p_;
    if (p.table_ready) {
        const StopTable& st = p.table;
        stops_.resize(st.m);
        for (size_t j = 0; j < st.m; ++j)
            stops_[j] = GradientStop{
                st.o[j], Rgba{static_cast<uint8_t>(st.base[0][j]), static_cast<uint8_t>(st.base[1][j]),
                              static_cast<uint8_t>(st.base[2][j]), 255}};
    }
    return stops_;
}

void SampleFitter::widen() {
    const size_t count = size();
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (wide_ready_ || lanes_in_use < 8 || count < 8) return;
    wide_.resize(3 * count);
    for (size_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < count; ++i) wide_[k * count + i] = c_[k][i];
    wide_ready_ = true;
#endif
}

std::span<const GradientSample> SampleFitter::as_samples() {
    samples_.resize(size());
    for (size_t i = 0; i < size(); ++i)
        samples_[i] = GradientSample{x_[i], y_[i], Rgba{c_[0][i], c_[1][i], c_[2][i], 255}};
    return samples_;
}

double SampleFitter::flat_error() const {
    return flat_error_of(sum_, sq_, size());
}

// Means, the farthest sample and the sums of both models in one pass; each
// sum runs in sample order as the separate passes did.
void SampleFitter::prepare() {
    if (moments_ready_) return;
    Moments& m = *m_;
    m = Moments{};
    const size_t count = size();
    const double n = static_cast<double>(count);
    m.mx = sx_ / n;
    m.my = sy_ / n;
    for (int k = 0; k < 3; ++k) m.mean[k] = static_cast<double>(sum_[k]) / n;
    const double mx = m.mx, my = m.my;
    const double m0 = m.mean[0], m1 = m.mean[1], m2 = m.mean[2];
    double max_r = 0.0;
    double a01 = 0, a02 = 0, a03 = 0, a11 = 0, a12 = 0, a13 = 0, a22 = 0, a23 = 0, a33 = 0;
    std::array<double, 3> r1{}, r2{}, r3{}, sxc{}, syc{};
    const uint8_t* c0 = c_[0].data();
    const uint8_t* c1 = c_[1].data();
    const uint8_t* c2 = c_[2].data();
    t_.resize(count);
    double* square = t_.data();
    double square_max = 0.0;
    bool moderate = true;  // every squared distance within (NaN-free) bounds
    size_t i = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) {
        std::array<double, 24> v{};
        i = moments_avx512(x_.data(), y_.data(), c0, c1, c2, count, mx, my, m.mean, v, square, square_max,
                           moderate);
        a01 = v[0], a02 = v[1], a03 = v[2], a11 = v[3], a12 = v[4], a13 = v[5], a22 = v[6], a23 = v[7];
        a33 = v[8];
        r1 = {v[9], v[10], v[11]};
        r2 = {v[12], v[13], v[14]};
        r3 = {v[15], v[16], v[17]};
        sxc = {v[18], v[20], v[22]};
        syc = {v[19], v[21], v[23]};
    }
#endif
    for (; i < count; ++i) {
        const double dx = x_[i] - mx, dy = y_[i] - my;
        const double q = dx * dx + dy * dy;
        square[i] = q;
        moderate = moderate && q <= kModerate;
        square_max = q > square_max ? q : square_max;
        a01 += dx;
        a02 += dy;
        a03 += q;
        a11 += dx * dx;
        a12 += dx * dy;
        a13 += dx * q;
        a22 += dy * dy;
        a23 += dy * q;
        a33 += q * q;
        const std::array<double, 3> c{static_cast<double>(c0[i]), static_cast<double>(c1[i]),
                                      static_cast<double>(c2[i])};
        for (int k = 0; k < 3; ++k) {
            r1[k] += dx * c[k];
            r2[k] += dy * c[k];
            r3[k] += q * c[k];
        }
        const double d0 = c[0] - m0, d1 = c[1] - m1, d2 = c[2] - m2;
        sxc[0] += dx * d0;
        syc[0] += dy * d0;
        sxc[1] += dx * d1;
        syc[1] += dy * d1;
        sxc[2] += dx * d2;
        syc[2] += dy * d2;
    }
    // Sums of ones and of whole colours are exact in doubles: the count and
    // the integer sums.
    const double a00 = n;
    std::array<double, 3> r0{};
    for (int k = 0; k < 3; ++k) r0[k] = static_cast<double>(sum_[k]);
    // The farthest sample by its distance as the fits compute it. That
    // distance and the squared one are both within 2^-51 of the exact
    // value, relative, while no square leaves the moderate range: the
    // farthest sample's square then lies within 2^-40 of the largest, so
    // only those samples need their distance taken.
    if (moderate && square_max >= 1.0 / kModerate) {
        const double floor = square_max * (1.0 - 0x1p-40);
        for (size_t j = 0; j < count; ++j)
            if (square[j] >= floor) max_r = std::max(max_r, hypot_of(x_[j] - mx, y_[j] - my));
    } else {
        const DistanceRange range = distances(x_.data(), y_.data(), mx, my, t_.data(), count);
        if (range.nan) {
            for (size_t j = 0; j < count; ++j) max_r = std::max(max_r, t_[j]);
        } else {
            max_r = std::max(max_r, range.hi);
        }
    }
    m.max_r = max_r;
    m.a = {{{a00, a01, a02, a03}, {a01, a11, a12, a13}, {a02, a12, a22, a23}, {a03, a13, a23, a33}}};
    for (int k = 0; k < 3; ++k) m.rhs[k] = {r0[k], r1[k], r2[k], r3[k]};
    m.sxc = sxc;
    m.syc = syc;
    moments_ready_ = true;
}

// Stops of the profile of t (no NaN, within [tmin, tmax]) into stops_, as
// fit_profile gives them, each offset then taken to
// std::clamp((offset - shift) / scale, 0, 1), and the end stops extended;
// up to 8 bins on the widest lanes, into the stop table instead. Every bin
// sums its samples in sample order, as both of fit_profile's bin layouts do.
bool SampleFitter::profile(const double* t, double tmin, double tmax, uint64_t bins, double shift,
                           double scale) {
    const double range = tmax - tmin;
    if (!(range >= 1e-9) || bins == 0) return false;
    Profile& p = *p_;
    p.table_ready = false;
    const size_t nb = static_cast<size_t>(bins);
    const double bins_d = static_cast<double>(bins);
    const int64_t last = static_cast<int64_t>(bins) - 1;
    const uint8_t* c0 = c_[0].data();
    const uint8_t* c1 = c_[1].data();
    const uint8_t* c2 = c_[2].data();
    const size_t count = size();
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8 && nb <= 8) {
        ShortBins sums;
        bin_sums_avx512(t, tmin, range, bins_d, static_cast<uint32_t>(last), c0, c1, c2, count, sums);
        p.table_ready = short_stops_avx512(sums, nb, shift, scale, p.table);
        return p.table_ready;
    }
#endif
    std::fill_n(p.count.begin(), nb, 0);
    std::fill_n(p.sum_t.begin(), nb, 0.0);
    std::fill_n(p.sum.begin(), nb, std::array<uint64_t, 3>{});
    {
        // Bin of every sample first: t lies in [tmin, tmax], so the scaled
        // value is in [0, bins] and truncating it to an integer is trunc().
        bin_.resize(count);
        uint32_t* bin = bin_.data();
        const uint32_t last_bin = static_cast<uint32_t>(last);
        for (size_t i = 0; i < count; ++i) {
            const int32_t k = static_cast<int32_t>((t[i] - tmin) / range * bins_d);
            bin[i] = std::min(static_cast<uint32_t>(k), last_bin);
        }
#if defined(SHAPEWELL_GRADIENT_LANES)
        if (lanes_in_use >= 4 && nb <= 8) {
            bin_sums_avx2(bin, t, c0, c1, c2, count, p.count.data(), p.sum.data(), p.sum_t.data());
        } else
#endif
        {
            // Neighbouring samples mostly share a bin: keep the current bin's sums
            // in registers and write them back when the bin changes, so each bin
            // still sums in sample order.
            size_t cur = count > 0 ? bin[0] : 0;
            uint64_t n_cur = 0, r_cur = 0, g_cur = 0, b_cur = 0;
            double t_cur = 0.0;
            for (size_t i = 0; i < count; ++i) {
                const size_t k = bin[i];
                if (k != cur) {
                    p.count[cur] += n_cur;
                    p.sum[cur][0] += r_cur;
                    p.sum[cur][1] += g_cur;
                    p.sum[cur][2] += b_cur;
                    p.sum_t[cur] = t_cur;
                    cur = k;
                    n_cur = r_cur = g_cur = b_cur = 0;
                    t_cur = p.sum_t[k];
                }
                ++n_cur;
                r_cur += c0[i];
                g_cur += c1[i];
                b_cur += c2[i];
                t_cur += t[i];
            }
            if (count > 0) {
                p.count[cur] += n_cur;
                p.sum[cur][0] += r_cur;
                p.sum[cur][1] += g_cur;
                p.sum[cur][2] += b_cur;
                p.sum_t[cur] = t_cur;
            }
        }
    }
    stops_.clear();
    for (size_t k = 0; k < nb; ++k) {
        if (p.count[k] < 8) continue;
        const double cnt = static_cast<double>(p.count[k]);
        GradientStop s;
        s.offset = std::clamp((p.sum_t[k] / cnt - shift) / scale, 0.0, 1.0);
        s.color = Rgba{to_channel(static_cast<double>(p.sum[k][0]) / cnt),
                       to_channel(static_cast<double>(p.sum[k][1]) / cnt),
                       to_channel(static_cast<double>(p.sum[k][2]) / cnt), 255};
        stops_.push_back(s);
    }
    if (stops_.size() < 2) return false;
    int spread = 0;
    for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (const GradientStop& s : stops_) {
            lo = std::min<int>(lo, channel(s.color, c));
            hi = std::max<int>(hi, channel(s.color, c));
        }
        spread = std::max(spread, hi - lo);
    }
    if (spread < 6) return false;
    extend_end_stops(stops_);
    return true;
}

namespace {

void fill_table(std::span<const GradientStop> stops, StopTable& s) {
    const size_t m = stops.size();
    s.m = m;
    bool ascending = true;
    for (size_t j = 0; j < m; ++j) {
        s.o[j] = stops[j].offset;
        if (j > 0 && !(s.o[j - 1] <= s.o[j])) ascending = false;
        for (int k = 0; k < 3; ++k) {
            s.base[k][j] = channel(stops[j].color, k);
            s.diff[k][j] = j + 1 < m ? channel(stops[j + 1].color, k) - s.base[k][j] : 0.0;
        }
    }
    // With ascending offsets the first stop above s is the count of stops
    // at or below it; a short padded table keeps that loop fixed.
    s.table.fill(kInf);
    s.short_table = ascending && m <= StopTable::kTable;
    if (s.short_table) std::copy_n(s.o.begin(), m, s.table.begin());
    for (size_t j = 0; j < m; ++j) s.gap[j] = j + 1 < m ? s.o[j + 1] - s.o[j] : 1.0;
}

// Squared error per channel of samples [from, to), at offsets
// (t[i] - shift) / scale, into t0, t1, t2; returns
// their sum in sample order (a start for the caller's unordered sum).
double terms_scalar(const StopTable& st, const double* t, double shift, double scale, const uint8_t* c0,
                    const uint8_t* c1, const uint8_t* c2, size_t from, size_t to, double* t0, double* t1,
                    double* t2) {
    const size_t m = st.m;
    const double first = st.o[0], last_offset = st.o[m - 1];
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double s = (t[i] - shift) / scale;
        size_t u;
        if (st.short_table) {
            u = 0;
            for (size_t j = 0; j < StopTable::kTable; ++j) u += st.table[j] <= s ? 1 : 0;
        } else {
            u = static_cast<size_t>(std::upper_bound(st.o.begin(), st.o.begin() + m, s) - st.o.begin());
        }
        // Outside the stops, or with no place among them: the end colour
        // as it is. Inside: interpolated, where a zero weight gives the
        // stop colour bit for bit too.
        const bool below = s <= first, above = !below && s >= last_offset;
        const bool between = !below && !above && u != 0 && u != m;
        const size_t a = below ? 0 : (between ? u - 1 : m - 1);
        const double g = st.gap[a];
        const double q = (s - st.o[a]) / g;
        const double w = between && !(g < 1e-9) ? q : 0.0;
        const double e0 = (st.base[0][a] + w * st.diff[0][a]) - c0[i];
        const double e1 = (st.base[1][a] + w * st.diff[1][a]) - c1[i];
        const double e2 = (st.base[2][a] + w * st.diff[2][a]) - c2[i];
        t0[i] = e0 * e0;
        t1[i] = e1 * e1;
        t2[i] = e2 * e2;
        sum += t0[i] + t1[i] + t2[i];
    }
    return sum;
}

#if defined(SHAPEWELL_GRADIENT_LANES)
// terms_scalar on a short table, four samples at a time with the same
// operations per lane; the stop entries are picked by lane permutes.
// Returns the samples done; their terms' sum is added to `sum`.
__attribute__((target("avx2"))) size_t terms_avx2(const StopTable& st, const double* t, double shift,
                                                  double scale, const uint8_t* c0, const uint8_t* c1,
                                                  const uint8_t* c2, size_t n, double* t0, double* t1,
                                                  double* t2, double& sum) {
    // Entry j of a table of 8 doubles: halves lo (0..3) and hi (4..7).
    constexpr int kO = 0, kGap = 1, kBase = 2, kDiff = 5;
    alignas(32) double flat[8][8] = {};
    for (size_t j = 0; j < st.m; ++j) {
        flat[kO][j] = st.o[j];
        flat[kGap][j] = st.gap[j];
        for (int k = 0; k < 3; ++k) {
            flat[kBase + k][j] = st.base[k][j];
            flat[kDiff + k][j] = st.diff[k][j];
        }
    }
    __m256 lo[8], hi[8];
    for (int t = 0; t < 8; ++t) {
        lo[t] = _mm256_castpd_ps(_mm256_load_pd(flat[t]));
        hi[t] = _mm256_castpd_ps(_mm256_load_pd(flat[t] + 4));
    }
    __m256d table[StopTable::kTable];
    for (size_t j = 0; j < StopTable::kTable; ++j) table[j] = _mm256_set1_pd(st.table[j]);
    const __m256d first = _mm256_set1_pd(st.o[0]), last_offset = _mm256_set1_pd(st.o[st.m - 1]);
    const __m256i zero_i = _mm256_setzero_si256(), m_i = _mm256_set1_epi64x(static_cast<int64_t>(st.m));
    const __m256i last_i = _mm256_set1_epi64x(static_cast<int64_t>(st.m) - 1), one_i = _mm256_set1_epi64x(1);
    const __m256i three_i = _mm256_set1_epi64x(3);
    const __m256d tiny = _mm256_set1_pd(1e-9);
    const __m256d vshift = _mm256_set1_pd(shift), vscale = _mm256_set1_pd(scale);
    __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd(), acc2 = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d s = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(t + i), vshift), vscale);
        __m256i u = zero_i;
        for (size_t j = 0; j < StopTable::kTable; ++j)
            u = _mm256_sub_epi64(u, _mm256_castpd_si256(_mm256_cmp_pd(table[j], s, _CMP_LE_OQ)));
        const __m256i below = _mm256_castpd_si256(_mm256_cmp_pd(s, first, _CMP_LE_OQ));
        const __m256i at_or_above = _mm256_castpd_si256(_mm256_cmp_pd(s, last_offset, _CMP_GE_OQ));
        const __m256i outside = _mm256_or_si256(below, at_or_above);
        const __m256i no_place = _mm256_or_si256(_mm256_cmpeq_epi64(u, zero_i), _mm256_cmpeq_epi64(u, m_i));
        const __m256i between =
            _mm256_andnot_si256(_mm256_or_si256(outside, no_place), _mm256_set1_epi64x(-1));
        // a = below ? 0 : (between ? u - 1 : m - 1)
        __m256i a = _mm256_blendv_epi8(last_i, _mm256_sub_epi64(u, one_i), between);
        a = _mm256_andnot_si256(below, a);
        // Dword pair (2(a & 3), 2(a & 3) + 1) picks entry a & 3 of a half.
        const __m256i lane = _mm256_slli_epi64(_mm256_and_si256(a, three_i), 1);
        const __m256i idx = _mm256_or_si256(lane, _mm256_slli_epi64(_mm256_add_epi64(lane, one_i), 32));
        const __m256d high = _mm256_castsi256_pd(_mm256_cmpgt_epi64(a, three_i));
#define SW_PICK(t)                                                           \
    _mm256_blendv_pd(_mm256_castps_pd(_mm256_permutevar8x32_ps(lo[t], idx)), \
                     _mm256_castps_pd(_mm256_permutevar8x32_ps(hi[t], idx)), high)
        const __m256d g = SW_PICK(kGap);
        const __m256d q = _mm256_div_pd(_mm256_sub_pd(s, SW_PICK(kO)), g);
        const __m256d use = _mm256_and_pd(_mm256_castsi256_pd(between), _mm256_cmp_pd(g, tiny, _CMP_NLT_UQ));
        const __m256d w = _mm256_and_pd(use, q);
        int32_t v0, v1, v2;
        std::memcpy(&v0, c0 + i, 4);
        std::memcpy(&v1, c1 + i, 4);
        std::memcpy(&v2, c2 + i, 4);
#define SW_COLOUR(v) _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)))
        const __m256d e0 =
            _mm256_sub_pd(_mm256_add_pd(SW_PICK(kBase), _mm256_mul_pd(w, SW_PICK(kDiff))), SW_COLOUR(v0));
        const __m256d e1 = _mm256_sub_pd(
            _mm256_add_pd(SW_PICK(kBase + 1), _mm256_mul_pd(w, SW_PICK(kDiff + 1))), SW_COLOUR(v1));
        const __m256d e2 = _mm256_sub_pd(
            _mm256_add_pd(SW_PICK(kBase + 2), _mm256_mul_pd(w, SW_PICK(kDiff + 2))), SW_COLOUR(v2));
#undef SW_COLOUR
#undef SW_PICK
        const __m256d q0 = _mm256_mul_pd(e0, e0), q1 = _mm256_mul_pd(e1, e1), q2 = _mm256_mul_pd(e2, e2);
        _mm256_storeu_pd(t0 + i, q0);
        _mm256_storeu_pd(t1 + i, q1);
        _mm256_storeu_pd(t2 + i, q2);
        acc0 = _mm256_add_pd(acc0, q0);
        acc1 = _mm256_add_pd(acc1, q1);
        acc2 = _mm256_add_pd(acc2, q2);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(_mm256_add_pd(acc0, acc1), acc2));
    sum += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    return i;
}

// terms_avx2 eight samples at a time, the stop entries picked by one
// permute each, over all n samples. With a finite give_up it stops, and
// sets sum to +inf, as soon as the sum of the terms so far, taken by
// `keep`, reaches it: most candidates of the centre search lose to the
// best well before their last sample. (GCC 12 warns about the
// intrinsics' own undefined start values here.)
SHAPEWELL_INTRINSICS_BEGIN
// With Wide, the colours come as doubles from `wide` (channel after
// channel, n each; n at least 8), converted once for a whole search
// instead of once per candidate.
template <bool Wide>
SHAPEWELL_LANES_512 void terms_avx512(const StopTable& st, const double* t, double shift, double scale,
                                      const uint8_t* c0, const uint8_t* c1, const uint8_t* c2,
                                      const double* wide, size_t n, double* t0, double* t1, double* t2,
                                      double& sum, double give_up, double keep) {
    // The rows as they lie in the table; lanes from m on are never picked.
    const __mmask8 rows = static_cast<__mmask8>((1u << st.m) - 1);
    const __m512d o = _mm512_maskz_loadu_pd(rows, st.o.data());
    const __m512d gap = _mm512_maskz_loadu_pd(rows, st.gap.data());
    const __m512d b0 = _mm512_maskz_loadu_pd(rows, st.base[0].data()),
                  b1 = _mm512_maskz_loadu_pd(rows, st.base[1].data()),
                  b2 = _mm512_maskz_loadu_pd(rows, st.base[2].data());
    const __m512d d0 = _mm512_maskz_loadu_pd(rows, st.diff[0].data()),
                  d1 = _mm512_maskz_loadu_pd(rows, st.diff[1].data()),
                  d2 = _mm512_maskz_loadu_pd(rows, st.diff[2].data());
    static_assert(StopTable::kTable == 8);
    const __m512d entries = _mm512_loadu_pd(st.table.data()), table3 = _mm512_set1_pd(st.table[3]);
    const __m512i two_i = _mm512_set1_epi64(2), four_i = _mm512_set1_epi64(4);
    const __m512d first = _mm512_set1_pd(st.o[0]), last_offset = _mm512_set1_pd(st.o[st.m - 1]);
    const __m512i last_i = _mm512_set1_epi64(static_cast<int64_t>(st.m) - 1), one_i = _mm512_set1_epi64(1);
    const __m512d tiny = _mm512_set1_pd(1e-9);
    const __m512d vshift = _mm512_set1_pd(shift), vscale = _mm512_set1_pd(scale);
    __m512d acc0 = _mm512_setzero_pd(), acc1 = _mm512_setzero_pd(), acc2 = _mm512_setzero_pd();
    // Groups of eight samples side by side, each step for every group in
    // turn: one group's chain of divisions and picks is long, and the
    // processor overlaps the groups only when their steps come close. Eight
    // groups, with the sum looked at once per 64 samples, beat four looked
    // at once per 32.
    size_t i = 0;
    __mmask8 lanes_kept = 0xff;  // lanes whose terms are summed
    const bool watch = !std::isinf(give_up);
    auto lost = [&]() SHAPEWELL_LANES_512 {
        return (sum + _mm512_reduce_add_pd(_mm512_add_pd(_mm512_add_pd(acc0, acc1), acc2))) * keep >= give_up;
    };
    // The last few samples go as one group with masked loads and stores:
    // their colours are the top bytes of the eight that end at n.
    const size_t tail = n % 8;
    const __mmask8 tail_lanes = static_cast<__mmask8>((1u << tail) - 1);
    auto last_bytes = [&](const uint8_t* c) SHAPEWELL_LANES_512 {
        uint64_t word;
        std::memcpy(&word, c + n - 8, 8);
        return _mm_cvtsi64_si128(static_cast<int64_t>(word >> (8 * (8 - tail))));
    };
    auto body = [&]<int U, bool Tail>(std::integral_constant<int, U>, std::bool_constant<Tail>)
        SHAPEWELL_LANES_512 __attribute__((always_inline)) {
        __m512d s[U], g[U], w[U], e0[U], e1[U], e2[U];
        __m512i u[U], a[U];
        for (int v = 0; v < U; ++v)
            s[v] = _mm512_div_pd(
                _mm512_sub_pd(
                    Tail ? _mm512_maskz_loadu_pd(tail_lanes, t + i) : _mm512_loadu_pd(t + i + 8 * v), vshift),
                vscale);
        // Entries at or below s in the ascending padded table, by halving.
        for (int v = 0; v < U; ++v)
            u[v] = _mm512_maskz_mov_epi64(_mm512_cmp_pd_mask(table3, s[v], _CMP_LE_OQ), four_i);
        for (int v = 0; v < U; ++v)
            u[v] = _mm512_mask_add_epi64(
                u[v],
                _mm512_cmp_pd_mask(_mm512_permutexvar_pd(_mm512_add_epi64(u[v], one_i), entries), s[v],
                                   _CMP_LE_OQ),
                u[v], two_i);
        for (int v = 0; v < U; ++v)
            u[v] = _mm512_mask_add_epi64(
                u[v], _mm512_cmp_pd_mask(_mm512_permutexvar_pd(u[v], entries), s[v], _CMP_LE_OQ), u[v],
                one_i);
        // a = below ? 0 : (between ? u - 1 : m - 1), with each mask
        // straight from a compare (mask logic goes through general
        // registers). Neither below nor at or past the last stop, s is
        // between the ends, where u lies in [1, m - 1], or NaN, where
        // u = 0 and u - 1 taken unsigned gives m - 1 through the min.
        // At or past the last stop the halving stops at 7 (of 8), so
        // that case takes m - 1 itself.
        for (int v = 0; v < U; ++v) {
            const __mmask8 not_below = _mm512_cmp_pd_mask(s[v], first, _CMP_NLE_UQ);
            const __mmask8 inside = _mm512_mask_cmp_pd_mask(not_below, s[v], last_offset, _CMP_NGE_UQ);
            a[v] = _mm512_maskz_mov_epi64(
                not_below, _mm512_mask_min_epu64(last_i, inside, _mm512_sub_epi64(u[v], one_i), last_i));
        }
        for (int v = 0; v < U; ++v) g[v] = _mm512_permutexvar_pd(a[v], gap);
        for (int v = 0; v < U; ++v) {
            const __m512d q = _mm512_div_pd(_mm512_sub_pd(s[v], _mm512_permutexvar_pd(a[v], o)), g[v]);
            // Between the ends, found here: a mask kept across the
            // groups would wait in memory.
            const __mmask8 between = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(s[v], first, _CMP_GT_OQ),
                                                             s[v], last_offset, _CMP_LT_OQ);
            const __mmask8 use = _mm512_mask_cmp_pd_mask(between, g[v], tiny, _CMP_NLT_UQ);
            w[v] = _mm512_maskz_mov_pd(use, q);
        }
        for (int v = 0; v < U; ++v) {
            const size_t j = i + 8 * static_cast<size_t>(v);
            auto colour = [&](const uint8_t* c, size_t k) SHAPEWELL_LANES_512 __attribute__((always_inline)) {
                if constexpr (Wide) {
                    const double* w = wide + k * n + j;
                    return Tail ? _mm512_maskz_loadu_pd(tail_lanes, w) : _mm512_loadu_pd(w);
                } else {
                    return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(
                        Tail ? last_bytes(c) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + j))));
                }
            };
            const __m512d v0 = colour(c0, 0), v1 = colour(c1, 1), v2 = colour(c2, 2);
            e0[v] = _mm512_sub_pd(_mm512_add_pd(_mm512_permutexvar_pd(a[v], b0),
                                                _mm512_mul_pd(w[v], _mm512_permutexvar_pd(a[v], d0))),
                                  v0);
            e1[v] = _mm512_sub_pd(_mm512_add_pd(_mm512_permutexvar_pd(a[v], b1),
                                                _mm512_mul_pd(w[v], _mm512_permutexvar_pd(a[v], d1))),
                                  v1);
            e2[v] = _mm512_sub_pd(_mm512_add_pd(_mm512_permutexvar_pd(a[v], b2),
                                                _mm512_mul_pd(w[v], _mm512_permutexvar_pd(a[v], d2))),
                                  v2);
        }
        for (int v = 0; v < U; ++v) {
            const size_t j = i + 8 * static_cast<size_t>(v);
            const __m512d q0 = _mm512_mul_pd(e0[v], e0[v]), q1 = _mm512_mul_pd(e1[v], e1[v]),
                          q2 = _mm512_mul_pd(e2[v], e2[v]);
            if (Tail) {
                _mm512_mask_storeu_pd(t0 + j, tail_lanes, q0);
                _mm512_mask_storeu_pd(t1 + j, tail_lanes, q1);
                _mm512_mask_storeu_pd(t2 + j, tail_lanes, q2);
                acc0 = _mm512_mask_add_pd(acc0, tail_lanes, acc0, q0);
                acc1 = _mm512_mask_add_pd(acc1, tail_lanes, acc1, q1);
                acc2 = _mm512_mask_add_pd(acc2, tail_lanes, acc2, q2);
            } else {
                _mm512_storeu_pd(t0 + j, q0);
                _mm512_storeu_pd(t1 + j, q1);
                _mm512_storeu_pd(t2 + j, q2);
                acc0 = _mm512_mask_add_pd(acc0, lanes_kept, acc0, q0);
                acc1 = _mm512_mask_add_pd(acc1, lanes_kept, acc1, q1);
                acc2 = _mm512_mask_add_pd(acc2, lanes_kept, acc2, q2);
            }
        }
    };
    auto run = [&]<int U>(std::integral_constant<int, U>) SHAPEWELL_LANES_512 {
        for (; i + 8 * U <= n; i += 8 * U) {
            if (U > 1 && watch && i != 0 && lost()) return false;
            body(std::integral_constant<int, U>{}, std::false_type{});
        }
        return true;
    };
    if (!run(std::integral_constant<int, 8>{})) {
        sum = kInf;
        return;
    }
    run(std::integral_constant<int, 1>{});
    if (i < n && n >= 8) {
        body(std::integral_constant<int, 1>{}, std::true_type{});
        i = n;
    } else if (!Wide && i < n) {
        // The last few samples as one group, padded with copies of the
        // last; the copies' terms stay out of the sum.
        const size_t from = i, len = n - i;
        alignas(64) double pt[8], p0[8], p1[8], p2[8];
        alignas(8) uint8_t pc[3][8];
        for (size_t j = 0; j < 8; ++j) {
            const size_t k = from + std::min(j, len - 1);
            pt[j] = t[k];
            pc[0][j] = c0[k];
            pc[1][j] = c1[k];
            pc[2][j] = c2[k];
        }
        double* const to[3] = {t0, t1, t2};
        t = pt;
        c0 = pc[0];
        c1 = pc[1];
        c2 = pc[2];
        t0 = p0;
        t1 = p1;
        t2 = p2;
        lanes_kept = static_cast<__mmask8>((1u << len) - 1);
        i = 0;
        n = 8;
        run(std::integral_constant<int, 1>{});
        std::copy_n(p0, len, to[0] + from);
        std::copy_n(p1, len, to[1] + from);
        std::copy_n(p2, len, to[2] + from);
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, _mm512_add_pd(_mm512_add_pd(acc0, acc1), acc2));
    for (double v : lanes) sum += v;
}
SHAPEWELL_INTRINSICS_END
#endif

// Sum of the terms in sample order, r, g, b per sample: +inf as soon as it
// reaches `cut` (it only grows).
double ordered_sum(const double* t0, const double* t1, const double* t2, size_t n, double cut) {
    double error = 0.0;
    for (size_t i = 0; i < n; ++i) {
        error += t0[i];
        error += t1[i];
        error += t2[i];
        if (error >= cut) return kInf;
    }
    return error;
}

// Bounds on the ordered sum of `terms` non-negative terms from a sum of the
// same terms in any order: both lie within terms * 2^-53 of the exact sum,
// relative; the margin here is wider still.
double sum_slack(size_t terms) {
    return static_cast<double>(terms + 8) * 0x1p-50;
}

}  // namespace

// The squared errors over stops_ of the samples at offsets
// (t[i] - shift) / scale into term_; returns their sum in some order, or
// +inf once part of that sum shows that the whole, less the ordering
// slack, reaches `give_up` (the terms are then incomplete).
double SampleFitter::error_terms(const double* t, double shift, double scale, double give_up) {
    StopTable local;
    const StopTable* table = &p_->table;
    if (!p_->table_ready) {
        fill_table(stops_, local);
        table = &local;
    }
    const StopTable& st = *table;
    const size_t count = size();
    term_.resize(3 * count);
    double* t0 = term_.data();
    double* t1 = t0 + count;
    double* t2 = t1 + count;
    const uint8_t* c0 = c_[0].data();
    const uint8_t* c1 = c_[1].data();
    const uint8_t* c2 = c_[2].data();
    // Terms are never negative, so a partial sum never exceeds the whole
    // (each rounded addition is monotone); blocks let a hopeless sum stop.
    const double keep = 1.0 - sum_slack(3 * count);
    double sum = 0.0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8 && st.short_table) {
        if (wide_ready_)
            terms_avx512<true>(st, t, shift, scale, c0, c1, c2, wide_.data(), count, t0, t1, t2, sum, give_up,
                               keep);
        else
            terms_avx512<false>(st, t, shift, scale, c0, c1, c2, nullptr, count, t0, t1, t2, sum, give_up,
                                keep);
        return sum;
    }
#endif
    const size_t block = std::isinf(give_up) ? count : 256;
    for (size_t from = 0; from < count;) {
        const size_t len = std::min(block, count - from);
        size_t i = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
        if (lanes_in_use >= 4 && st.short_table)
            i = terms_avx2(st, t + from, shift, scale, c0 + from, c1 + from, c2 + from, len, t0 + from,
                           t1 + from, t2 + from, sum);
#endif
        sum += terms_scalar(st, t, shift, scale, c0, c1, c2, from + i, from + len, t0, t1, t2);
        from += len;
        if (from < count && sum * keep >= give_up) return kInf;
    }
    return sum;
}

// profile_error over stops_ with (t[i] - shift) / scale the sample's
// offset; +inf once the running sum reaches `cut`. The terms come first; their unordered sum
// settles most cuts without the ordered sum.
// With `keep`, a sum the cut leaves open is not taken: the terms move to
// keep and the lower bound is returned.
double SampleFitter::stop_error(const double* t, double shift, double scale, double cut, Pending* keep) {
    const size_t count = size();
    if ((!p_->table_ready && stops_.empty()) || count == 0) return 0.0;
    const double approx = error_terms(t, shift, scale, cut);
    const double slack = sum_slack(3 * count);
    if (approx * (1.0 - slack) >= cut) return kInf;
    if (keep) {
        std::swap(term_, keep->terms);
        keep->count = count;
        keep->cut = cut;
        keep->sum_lo = approx * (1.0 - slack);
        keep->sum_hi = approx * (1.0 + slack);
        keep->open = true;
        return approx * (1.0 - slack);
    }
    const double* t0 = term_.data();
    return ordered_sum(t0, t0 + count, t0 + 2 * count, count, cut);
}

double SampleFitter::settle(Pending& p) {
    if (p.open) {
        const double* t0 = p.terms.data();
        p.value = ordered_sum(t0, t0 + p.count, t0 + 2 * p.count, p.count, p.cut);
        p.open = false;
    }
    return p.value;
}

ModelError SampleFitter::linear(uint64_t stops, double cut, GradientFit* out, Pending* keep) {
    prepare();
    const Moments& m = *m_;
    const double mx = m.mx, my = m.my;
    const double sxx = m.a[1][1], syy = m.a[2][2], sxy = m.a[1][2];
    const double det = sxx * syy - sxy * sxy;
    if (!(std::fabs(det) >= 1e-9)) return {};  // samples on a line

    double mxx = 0, myy = 0, mxy = 0;
    for (int k = 0; k < 3; ++k) {
        const double gx = (syy * m.sxc[k] - sxy * m.syc[k]) / det;
        const double gy = (sxx * m.syc[k] - sxy * m.sxc[k]) / det;
        mxx += gx * gx;
        myy += gy * gy;
        mxy += gx * gy;
    }
    const double trace = mxx + myy;
    const double lambda = trace / 2 + std::sqrt(std::max(mxy * mxy - mxx * myy + trace * trace / 4, 0.0));
    if (!(lambda >= 1e-9)) return {};  // colour does not change with position

    double ux, uy;
    if (std::fabs(lambda - mxx) > std::fabs(lambda - myy)) {
        ux = mxy;
        uy = lambda - mxx;
    } else {
        ux = lambda - myy;
        uy = mxy;
    }
    const double len = std::hypot(ux, uy);
    if (len < 1e-9) {
        if (mxx < myy) {
            ux = 0;
            uy = 1;
        } else {
            ux = 1;
            uy = 0;
        }
    } else {
        ux /= len;
        uy /= len;
    }

    const size_t count = size();
    t_.resize(count);
    double lo = kInf, hi = -kInf;
    bool nan = false;
    size_t done = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) {
        // Per lane as below; equal values are the same value except for
        // zeros of either sign, so a zero end is found again in order.
        alignas(64) double lane_lo[8], lane_hi[8];
        done = project_avx512(x_.data(), y_.data(), mx, my, ux, uy, t_.data(), count, lane_lo, lane_hi, nan);
        for (size_t j = 0; j < 8; ++j) {
            lo = std::min(lo, lane_lo[j]);
            hi = std::max(hi, lane_hi[j]);
        }
        if (lo == 0.0 || hi == 0.0) {
            lo = kInf;
            hi = -kInf;
            for (size_t i = 0; i < done; ++i) {
                lo = std::min(lo, t_[i]);
                hi = std::max(hi, t_[i]);
            }
        }
    }
#endif
    for (size_t i = done; i < count; ++i) {
        const double t = (x_[i] - mx) * ux + (y_[i] - my) * uy;
        t_[i] = t;
        nan |= std::isnan(t);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }

    double error;
    if (nan || stops > kMaxBins) {
        const std::span<const GradientSample> samples = as_samples();
        std::optional<ProfileFit> profile = fit_profile(samples, t_, stops);
        if (!profile) return {};
        std::tie(lo, hi) = finite_range(t_);
        const double span = hi - lo;
        for (GradientStop& s : profile->stops) s.offset = std::clamp((s.offset - lo) / span, 0.0, 1.0);
        extend_end_stops(profile->stops);
        for (double& v : t_) v = (v - lo) / span;
        error = profile_error(samples, t_, profile->stops);
        stops_ = std::move(profile->stops);
        p_->table_ready = false;
    } else {
        const double tmin = lo, span = hi - lo;
        if (!profile(t_.data(), lo, hi, stops, tmin, span)) return {};
        error = stop_error(t_.data(), tmin, span, cut, keep);
    }
    if (out) {
        out->gradient =
            Gradient::linear(listed_stops(), mx + ux * lo, my + uy * lo, mx + ux * hi, my + uy * hi);
        out->error = error;
        out->total = flat_error();
    }
    return {true, error};
}

// Offsets of the radial model at (cx, cy) into t_ and its stops into
// stops_: 1 when both are ready, 0 for no gradient, 2 when only the general
// path can tell (t_ then holds the distances).
int SampleFitter::radial_setup(double cx, double cy, uint64_t stops, double& radius) {
    const size_t count = size();
    t_.resize(count);
    const DistanceRange range = distances(x_.data(), y_.data(), cx, cy, t_.data(), count);
    if (range.nan || stops > kMaxBins) return 2;
    // Offsets over the radius: (mean - 0) / radius is mean / radius.
    if (!profile(t_.data(), range.lo, range.hi, stops, 0.0, range.hi)) return 0;
    radius = range.hi;
    if (!(radius >= 1e-9)) return 0;
    return 1;
}

ModelError SampleFitter::radial(double cx, double cy, uint64_t stops, double cut, GradientFit* out,
                                Pending* keep) {
    double error, radius = 0.0;
    const int state = radial_setup(cx, cy, stops, radius);
    if (state == 0) return {};
    if (state == 2) {
        const std::span<const GradientSample> samples = as_samples();
        std::optional<ProfileFit> profile = fit_profile(samples, t_, stops);
        if (!profile) return {};
        radius = finite_range(t_).second;
        if (!(radius >= 1e-9)) return {};
        for (GradientStop& s : profile->stops) s.offset = std::clamp(s.offset / radius, 0.0, 1.0);
        extend_end_stops(profile->stops);
        for (double& v : t_) v /= radius;
        error = profile_error(samples, t_, profile->stops);
        stops_ = std::move(profile->stops);
        p_->table_ready = false;
    } else {
        error = stop_error(t_.data(), 0.0, radius, cut, keep);
    }
    if (out) {
        out->gradient = Gradient::radial(listed_stops(), cx, cy, radius);
        out->error = error;
        out->total = flat_error();
    }
    return {true, error};
}

std::optional<GradientFit> SampleFitter::fit_radial_at(double cx, double cy, uint64_t stops) {
    GradientFit fit;
    if (!radial(cx, cy, stops, kInf, &fit).fitted) return std::nullopt;
    return fit;
}

ModelError SampleFitter::linear_error(uint64_t stops, double cut) {
    return linear(stops, cut, nullptr);
}

ModelError SampleFitter::radial_error(double cx, double cy, uint64_t stops, double cut) {
    return radial(cx, cy, stops, cut, nullptr);
}

ErrorBound SampleFitter::bound_of(const ModelError& e, Pending& p) {
    if (!e.fitted) return {};
    if (!p.open) {
        p.value = e.error;
        return {true, true, e.error, e.error};
    }
    // The error reads +inf once the ordered sum may reach the cut.
    return {true, false, e.error, p.sum_hi < p.cut ? p.sum_hi : kInf};
}

ErrorBound SampleFitter::linear_bound(uint64_t stops, double cut) {
    Pending& p = pending_[0];
    p.open = false;
    return bound_of(linear(stops, cut, nullptr, &p), p);
}

ErrorBound SampleFitter::radial_bound(double cx, double cy, uint64_t stops, double cut) {
    Pending& p = pending_[1];
    p.open = false;
    return bound_of(radial(cx, cy, stops, cut, nullptr, &p), p);
}

double SampleFitter::exact_linear() {
    return settle(pending_[0]);
}
double SampleFitter::exact_radial() {
    return settle(pending_[1]);
}

// Centre estimate from per-channel paraboloids c = a + b dx + d dy + e q,
// q = dx^2 + dy^2; none when no channel curves or the centre lies too far.
std::optional<std::pair<double, double>> SampleFitter::radial_centre() {
    prepare();
    Moments& m = *m_;
    if (m.centre_done) return m.centre;
    m.centre_done = true;
    double weight = 0, vx = 0, vy = 0;
    std::array<std::array<double, 7>, 4> mat{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) mat[i][j] = m.a[i][j];
        for (int k = 0; k < 3; ++k) mat[i][4 + k] = m.rhs[k][i];
    }
    std::array<std::array<double, 4>, 3> solved{};
    const bool solvable = solve4(mat, solved);
    for (int k = 0; k < 3 && solvable; ++k) {
        const std::array<double, 4>& coef = solved[k];
        const double e = coef[3];
        if (!(std::fabs(e) >= 1e-9)) continue;
        const double w = std::fabs(e);
        vx += w * (-coef[1] / (2 * e));
        vy += w * (-coef[2] / (2 * e));
        weight += w;
    }
    if (!(weight >= 1e-9)) return std::nullopt;
    const double ox = vx / weight, oy = vy / weight;
    if (m.max_r > 1e-9 && std::hypot(ox, oy) > 4 * m.max_r) return std::nullopt;
    m.centre = std::pair{m.mx + ox, m.my + oy};
    return m.centre;
}

// Pattern search for a better centre on a subsample of at most 800 samples.
// A candidate's error only matters when it beats the best so far, so its
// sum stops at the best.
std::pair<double, double> SampleFitter::refine_centre(double cx, double cy, uint64_t stops,
                                                      std::optional<double> start_error) {
    return refine(cx, cy, stops, start_error, false);
}

std::pair<double, double> SampleFitter::refine_from_radial_bound(double cx, double cy, uint64_t stops) {
    const Pending& p = pending_[1];
    return refine(cx, cy, stops, p.open ? std::nullopt : std::optional<double>(p.value), p.open);
}

std::optional<double> SampleFitter::last_refine_error() {
    RefineResult& r = refined_;
    if (!r.ready) return std::nullopt;
    if (r.open) {
        const double* t0 = best_term_.data();
        r.lo = r.hi = ordered_sum(t0, t0 + r.count, t0 + 2 * r.count, r.count, kInf);
        r.open = false;
    }
    return r.lo;
}

std::optional<ErrorBound> SampleFitter::last_refine_bound() const {
    if (!refined_.ready) return std::nullopt;
    return ErrorBound{true, !refined_.open, refined_.lo, refined_.hi};
}

// start_open: the start's error is the open radial bound, whose terms
// stand in for the best's.
std::pair<double, double> SampleFitter::refine(double cx, double cy, uint64_t stops,
                                               std::optional<double> start_error, bool start_open) {
    prepare();
    const size_t n = size();
    const size_t k = std::max<size_t>((n + 799) / 800, 1);
    SampleFitter* sub = this;
    if (k > 1) {
        if (!sub_) sub_ = std::make_unique<SampleFitter>();
        sub = sub_.get();
        const Slots out = sub->open_slots(n / k + 1);
        size_t used = 0;
        for (size_t i = 0; i < n; i += k, ++used) {
            out.x[used] = x_[i];
            out.y[used] = y_[i];
            out.r[used] = c_[0][i];
            out.g[used] = c_[1][i];
            out.b[used] = c_[2][i];
        }
        sub->close_slots(used);
        start_error.reset();
        start_open = false;
    }
    sub->widen();
    refined_ = RefineResult{};

    // A candidate only matters when its error beats the best so far. Errors
    // are kept as bounds on the ordered sum, from the unordered sum of their
    // terms; the ordered sum is taken only when the bounds overlap (the
    // terms of the best are kept for that) and for the final best.
    struct Bound {
        double lo = kInf, hi = kInf;
        bool terms = false;  // lo < hi, terms in term_ or best_term_
    };
    const size_t count = sub->size();
    const double slack = sum_slack(3 * count);
    auto ordered = [&](const std::vector<double>& t) {
        const double* t0 = t.data();
        return ordered_sum(t0, t0 + count, t0 + 2 * count, count, kInf);
    };
    auto estimate = [&](double x, double y, double give_up, Bound& out) {
        double radius = 0.0;
        const int state = sub->radial_setup(x, y, stops, radius);
        if (state == 0) return false;
        if (state == 2) {
            const ModelError e = sub->radial(x, y, stops, kInf, nullptr);
            if (!e.fitted) return false;
            out = Bound{e.error, e.error, false};
            return true;
        }
        // A candidate whose lower bound reaches the best's upper one is
        // dropped either way; +inf says just that.
        const double approx = sub->error_terms(sub->t_.data(), 0.0, radius, give_up);
        if (std::isinf(approx)) {
            out = Bound{kInf, kInf, false};
            return true;
        }
        out = Bound{approx * (1.0 - slack), approx * (1.0 + slack), true};
        return true;
    };

    // The search often steps back to a centre it has tried: such a centre
    // never beats the best (the best only falls). The centres tried are
    // kept as two rows padded with NaN, which no centre equals.
    constexpr size_t kTried = 48;
    static_assert(kTried % 8 == 0);
    alignas(64) double tried_x[kTried], tried_y[kTried];
    std::fill_n(tried_x, kTried, std::numeric_limits<double>::quiet_NaN());
    std::fill_n(tried_y, kTried, std::numeric_limits<double>::quiet_NaN());
    size_t tried_count = 0;
    auto seen = [&](double x, double y) {
#if defined(SHAPEWELL_GRADIENT_LANES)
        if (lanes_in_use >= 8) return seen_avx512(tried_x, tried_y, tried_count, x, y);
#endif
        for (size_t j = 0; j < tried_count; ++j)
            if (tried_x[j] == x && tried_y[j] == y) return true;
        return false;
    };
    auto remember = [&](double x, double y) {
        if (tried_count == kTried) return;
        tried_x[tried_count] = x;
        tried_y[tried_count] = y;
        ++tried_count;
    };
    Bound best;
    if (start_open) {
        const Pending& p = pending_[1];
        best.lo = p.sum_lo;
        best.hi = p.sum_hi;
        best.terms = true;
        best_term_.assign(p.terms.begin(), p.terms.begin() + static_cast<std::ptrdiff_t>(3 * p.count));
    } else if (start_error) {
        const double e = start_error.value_or(kInf);
        best.lo = e;
        best.hi = e;
    } else if (!estimate(cx, cy, kInf, best)) {
        return {cx, cy};
    } else if (best.terms) {
        std::swap(sub->term_, sub->best_term_);
    }
    remember(cx, cy);

    double step = std::min(std::max(m_->max_r, 1.0), 4.0);
    int counter = 0;
    do {
        const std::array<std::pair<double, double>, 4> moves{std::pair{step, 0.0}, std::pair{-step, 0.0},
                                                             std::pair{0.0, step}, std::pair{0.0, -step}};
        bool improved = false;
        for (int i = 0; i < 4; ++i) {
            const double x = cx + moves[i].first, y = cy + moves[i].second;
            if (seen(x, y)) continue;
            remember(x, y);
            Bound e;
            if (!estimate(x, y, best.hi, e)) continue;
            bool better = e.hi < best.lo;
            if (!better && e.lo < best.hi) {
                if (e.terms) {
                    const double v = ordered(sub->term_);
                    e = Bound{v, v, false};
                }
                if (best.terms) {
                    const double v = ordered(sub->best_term_);
                    best = Bound{v, v, false};
                }
                better = e.lo < best.lo;
            }
            if (better) {
                if (e.terms) std::swap(sub->term_, sub->best_term_);
                cx = x;
                cy = y;
                best = e;
                counter += i + 1;
                improved = true;
                break;
            }
        }
        if (!improved) {
            counter += 4;
            step /= 2;
        }
    } while (step >= 0.5 && counter < 32);
    // The best's ordered sum is taken when asked for.
    if (k == 1) refined_ = RefineResult{true, best.terms, best.lo, best.terms ? best.hi : best.lo, count};
    return {cx, cy};
}

std::optional<GradientFit> SampleFitter::fit_gradient(uint64_t stops, bool refine) {
    if (size() < 64) return std::nullopt;
    prepare();
    GradientFit lin_fit, rad_fit;
    const ModelError lin = linear(stops, kInf, &lin_fit);
    ModelError rad;
    if (auto centre = radial_centre()) {
        auto [cx, cy] = *centre;
        if (refine) std::tie(cx, cy) = refine_centre(cx, cy, stops, std::nullopt);
        // Only a radial error below the linear one is used.
        rad = radial(cx, cy, stops, lin.fitted ? lin.error : kInf, &rad_fit);
    }
    if (lin.fitted && rad.fitted) {
        if (rad.error < lin.error) return rad_fit;
        return lin_fit;
    }
    if (lin.fitted) return lin_fit;
    if (rad.fitted) return rad_fit;
    return std::nullopt;
}

FitCost SampleFitter::fit_cost(uint64_t stops, bool refine) {
    if (size() == 0) return {false, 0.0};
    const double flat = flat_error();
    std::optional<GradientFit> fit = fit_gradient(stops, refine);
    if (!fit) return {false, flat};
    return {fit->gradient.kind == Gradient::Kind::Radial, std::fmin(fit->error, flat)};
}

void limit_lanes(unsigned width) {
#if defined(SHAPEWELL_GRADIENT_LANES)
    lanes_in_use = std::min(std::max(width, 2u), kLanesFound);
#else
    (void)width;
#endif
}

std::optional<ProfileFit> fit_profile(std::span<const GradientSample> samples,
                                      std::span<const double> parameter, uint64_t bins) {
    const size_t n = std::min(samples.size(), parameter.size());
    const auto [tmin, tmax] = finite_range(parameter.first(n));
    if (!(tmax - tmin >= 1e-9) || bins == 0) return std::nullopt;

    // Bin index of every sample; NaN parameters fall in no bin.
    const double range = tmax - tmin;
    const double bins_d = static_cast<double>(bins);
    std::vector<std::pair<uint64_t, size_t>> keyed;
    keyed.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = parameter[i];
        if (std::isnan(t)) continue;
        const double kd = std::trunc((t - tmin) / range * bins_d);
        uint64_t k = kd < bins_d ? static_cast<uint64_t>(std::max(kd, 0.0)) : bins - 1;
        k = std::min(k, bins - 1);
        keyed.emplace_back(k, i);
    }

    // Accumulate only the bins that occur, in bin order: a dense table when
    // the bin count is small, otherwise the samples sorted by bin.
    std::vector<Bin> occupied;
    auto add = [&](Bin& b, size_t i) {
        ++b.count;
        b.sum_t += parameter[i];
        for (int c = 0; c < 3; ++c) b.sum[c] += channel(samples[i].color, c);
    };
    if (bins <= keyed.size()) {
        std::vector<Bin> dense(static_cast<size_t>(bins));
        for (const auto& [k, i] : keyed) add(dense[k], i);
        for (uint64_t k = 0; k < bins; ++k) {
            if (dense[k].count == 0) continue;
            dense[k].index = k;
            occupied.push_back(dense[k]);
        }
    } else {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [k, i] : keyed) {
            if (occupied.empty() || occupied.back().index != k) occupied.push_back(Bin{k, 0, 0.0, {}});
            add(occupied.back(), i);
        }
    }

    ProfileFit out;
    out.total = flat_error(samples.first(n));
    for (const Bin& b : occupied) {
        if (b.count < 8) continue;
        const double cnt = static_cast<double>(b.count);
        GradientStop s;
        s.offset = b.sum_t / cnt;
        s.color = Rgba{to_channel(static_cast<double>(b.sum[0]) / cnt),
                       to_channel(static_cast<double>(b.sum[1]) / cnt),
                       to_channel(static_cast<double>(b.sum[2]) / cnt), 255};
        out.stops.push_back(s);
    }
    if (out.stops.size() < 2) return std::nullopt;

    int spread = 0;
    for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (const GradientStop& s : out.stops) {
            lo = std::min<int>(lo, channel(s.color, c));
            hi = std::max<int>(hi, channel(s.color, c));
        }
        spread = std::max(spread, hi - lo);
    }
    if (spread < 6) return std::nullopt;
    return out;
}

void extend_end_stops(std::vector<GradientStop>& stops) {
    if (stops.size() < 2) return;
    auto extrapolate = [](const GradientStop& a, const GradientStop& b, double f) {
        // (cb - ca) * f + ca per channel.
        return Rgba{to_channel((static_cast<double>(b.color.r) - a.color.r) * f + a.color.r),
                    to_channel((static_cast<double>(b.color.g) - a.color.g) * f + a.color.g),
                    to_channel((static_cast<double>(b.color.b) - a.color.b) * f + a.color.b), 255};
    };
    {
        const GradientStop s0 = stops[0], s1 = stops[1];
        const double d = s0.offset - s1.offset;
        const double f = std::fabs(d) < 1e-9 ? 0.0 : (0.0 - s1.offset) / d;
        stops[0].color = extrapolate(s1, s0, f);
        stops[0].offset = 0.0;
    }
    {
        const size_t n = stops.size();
        const GradientStop sa = stops[n - 2], sb = stops[n - 1];
        const double d = sb.offset - sa.offset;
        const double f = std::fabs(d) < 1e-9 ? 0.0 : (1.0 - sa.offset) / d;
        stops[n - 1].color = extrapolate(sa, sb, f);
        stops[n - 1].offset = 1.0;
    }
}

double profile_error(std::span<const GradientSample> samples, std::span<const double> offset,
                     std::span<const GradientStop> stops) {
    if (stops.empty()) return 0.0;
    const size_t n = std::min(samples.size(), offset.size());
    double error = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double s = offset[i];
        std::array<double, 3> c{};
        const GradientStop* a = nullptr;
        const GradientStop* b = nullptr;
        double w = 0.0;
        if (s <= stops.front().offset) {
            a = &stops.front();
        } else if (s >= stops.back().offset) {
            a = &stops.back();
        } else {
            auto it = std::upper_bound(stops.begin(), stops.end(), s,
                                       [](double v, const GradientStop& st) { return v < st.offset; });
            if (it == stops.begin() || it == stops.end()) {
                a = &stops.back();  // NaN offset: no place on the stops
            } else {
                b = &*it;
                a = &*(it - 1);
                const double gap = b->offset - a->offset;
                w = gap < 1e-9 ? 0.0 : (s - a->offset) / gap;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const double ca = channel(a->color, k);
            c[k] = b ? ca + w * (channel(b->color, k) - ca) : ca;
            const double d = c[k] - channel(samples[i].color, k);
            error += d * d;
        }
    }
    return error;
}

std::optional<GradientFit> fit_radial_at(std::span<const GradientSample> samples, double cx, double cy,
                                         uint64_t stops) {
    SampleFitter fitter;
    fitter.assign(samples);
    return fitter.fit_radial_at(cx, cy, stops);
}

std::optional<GradientFit> fit_gradient(std::span<const GradientSample> samples, uint64_t stops,
                                        bool refine) {
    SampleFitter fitter;
    fitter.assign(samples);
    return fitter.fit_gradient(stops, refine);
}

FitCost fit_cost(std::span<const GradientSample> samples, uint64_t stops, bool refine) {
    SampleFitter fitter;
    fitter.assign(samples);
    return fitter.fit_cost(stops, refine);
}

}  // namespace shapewell::colorfit::gradient
