// The squared colour errors of the samples against a profile's stops,
// per channel, and their sums: the table the terms read, the plain rule,
// then the same operations on vector lanes; the ordered sum that settles a
// bound last.
#include <cstring>
#include <type_traits>

#include "colorfit/gradient/kernels.h"

namespace shapewell::colorfit::gradient::kernels {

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

namespace {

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

}  // namespace

double error_terms(const StopTable& st, const double* t, double shift, double scale, const uint8_t* c0,
                   const uint8_t* c1, const uint8_t* c2, const double* wide, size_t count, double* t0,
                   double* t1, double* t2, double give_up) {
    // Terms are never negative, so a partial sum never exceeds the whole
    // (each rounded addition is monotone); blocks let a hopeless sum stop.
    const double keep = 1.0 - sum_slack(3 * count);
    double sum = 0.0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8 && st.short_table) {
        if (wide)
            terms_avx512<true>(st, t, shift, scale, c0, c1, c2, wide, count, t0, t1, t2, sum, give_up, keep);
        else
            terms_avx512<false>(st, t, shift, scale, c0, c1, c2, nullptr, count, t0, t1, t2, sum, give_up,
                                keep);
        return sum;
    }
#else
    (void)wide;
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

}  // namespace shapewell::colorfit::gradient::kernels
