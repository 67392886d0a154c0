// Positions of the samples against a model: their distances from a
// radial centre, their projections on a linear direction, and the centre
// search's look-up of the centres it has tried. Plain rules first, then the
// same operations on vector lanes.
#include <cstring>
#include <type_traits>

#include "colorfit/gradient/kernels.h"

namespace shapewell::colorfit::gradient::kernels {
namespace {

// The plain rules, on samples [from, n).
void distances_plain(const double* x, const double* y, double cx, double cy, double* out, size_t from,
                     size_t n, ValueRange& range) {
    ValueRange r = range;  // a local: stores to out cannot touch it
    for (size_t i = from; i < n; ++i) {
        const double d = hypot_of(x[i] - cx, y[i] - cy);
        out[i] = d;
        r.nan = r.nan || std::isnan(d);
        r.lo = std::min(r.lo, d);
        r.hi = std::max(r.hi, d);
    }
    range = r;
}

void project_plain(const double* x, const double* y, double mx, double my, double ux, double uy, double* out,
                   size_t from, size_t n, ValueRange& range) {
    ValueRange r = range;  // a local: stores to out cannot touch it
    for (size_t i = from; i < n; ++i) {
        const double t = (x[i] - mx) * ux + (y[i] - my) * uy;
        out[i] = t;
        r.nan |= std::isnan(t);
        r.lo = std::min(r.lo, t);
        r.hi = std::max(r.hi, t);
    }
    range = r;
}

bool seen_plain(const double* xs, const double* ys, size_t n, double x, double y) {
    for (size_t j = 0; j < n; ++j)
        if (xs[j] == x && ys[j] == y) return true;
    return false;
}

#if defined(SHAPEWELL_GRADIENT_LANES)
// out[i] = hypot_of(x[i] - cx, y[i] - cy), several lanes at a time with the
// branches of hypot_of turned into selects (same operations per lane).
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
                      ValueRange& range) {
    SHAPEWELL_DISTANCE_LANES(2, _mm_set1_pd, _mm_loadu_pd, _mm_storeu_pd, _mm_add_pd, _mm_sub_pd, _mm_mul_pd,
                             _mm_div_pd, _mm_sqrt_pd, _mm_andnot_pd, _mm_cmplt_pd, _mm_cmple_pd,
                             _mm_cmpnle_pd, _mm_cmpneq_pd, SW_SEL128, _mm_and_pd, _mm_or_pd, SW_ANY128,
                             _mm_min_pd, _mm_max_pd, _mm_cmpunord_pd, _mm_storeu_pd);
}

#define SW_LT256(a, b) _mm256_cmp_pd(a, b, _CMP_LT_OQ)
#define SW_LE256(a, b) _mm256_cmp_pd(a, b, _CMP_LE_OQ)
#define SW_NLE256(a, b) _mm256_cmp_pd(a, b, _CMP_NLE_UQ)
#define SW_NEQ256(a, b) _mm256_cmp_pd(a, b, _CMP_NEQ_UQ)
#define SW_SEL256(m, a, b) _mm256_blendv_pd(b, a, m)
#define SW_ANY256(m) (_mm256_movemask_pd(m) != 0)
#define SW_UNORD256(a, b) _mm256_cmp_pd(a, b, _CMP_UNORD_Q)
__attribute__((target("avx2"))) size_t distances_avx2(const double* x, const double* y, double cx, double cy,
                                                      double* out, size_t n, ValueRange& range) {
    SHAPEWELL_DISTANCE_LANES(4, _mm256_set1_pd, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_add_pd,
                             _mm256_sub_pd, _mm256_mul_pd, _mm256_div_pd, _mm256_sqrt_pd, _mm256_andnot_pd,
                             SW_LT256, SW_LE256, SW_NLE256, SW_NEQ256, SW_SEL256, _mm256_and_pd, _mm256_or_pd,
                             SW_ANY256, _mm256_min_pd, _mm256_max_pd, SW_UNORD256, _mm256_storeu_pd);
}

// The same eight lanes at a time, selects by mask.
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
                                            double* out, size_t n, ValueRange& range) {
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
#endif

}  // namespace

// Also the smallest and largest distance (a NaN distance only sets nan).
ValueRange distances(const double* x, const double* y, double cx, double cy, double* out, size_t n) {
    ValueRange range;
    size_t i = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    i = lanes_in_use >= 8   ? distances_avx512(x, y, cx, cy, out, n, range)
        : lanes_in_use >= 4 ? distances_avx2(x, y, cx, cy, out, n, range)
                            : distances_sse2(x, y, cx, cy, out, n, range);
#endif
    distances_plain(x, y, cx, cy, out, i, n, range);
    return range;
}

ValueRange project(const double* x, const double* y, double mx, double my, double ux, double uy, double* out,
                   size_t n) {
    ValueRange range;
    size_t done = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) {
        // Per lane as below; equal values are the same value except for
        // zeros of either sign, so a zero end is found again in order.
        alignas(64) double lane_lo[8], lane_hi[8];
        done = project_avx512(x, y, mx, my, ux, uy, out, n, lane_lo, lane_hi, range.nan);
        for (size_t j = 0; j < 8; ++j) {
            range.lo = std::min(range.lo, lane_lo[j]);
            range.hi = std::max(range.hi, lane_hi[j]);
        }
        if (range.lo == 0.0 || range.hi == 0.0) {
            range.lo = kInf;
            range.hi = -kInf;
            for (size_t i = 0; i < done; ++i) {
                range.lo = std::min(range.lo, out[i]);
                range.hi = std::max(range.hi, out[i]);
            }
        }
    }
#endif
    project_plain(x, y, mx, my, ux, uy, out, done, n, range);
    return range;
}

bool seen(const double* xs, const double* ys, size_t n, double x, double y) {
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) return seen_avx512(xs, ys, n, x, y);
#endif
    return seen_plain(xs, ys, n, x, y);
}

}  // namespace shapewell::colorfit::gradient::kernels
