// The colour profile's bins: the bin of every sample along the model's
// parameter, and each bin's count, colour sums and parameter sum. Plain
// rule first, then the same sums on vector lanes; on the widest lanes the
// stops are made from the sums there too.
#include <cstring>

#include "colorfit/gradient/kernels.h"

namespace shapewell::colorfit::gradient::kernels {
namespace {

// The plain rule. Neighbouring samples mostly share a bin: the current
// bin's sums stay in registers and go back when the bin changes, so each
// bin still sums in sample order.
void bin_sums_plain(const uint32_t* bin, const double* t, const uint8_t* c0, const uint8_t* c1,
                    const uint8_t* c2, size_t count, uint64_t* n_bin, std::array<uint64_t, 3>* sum,
                    double* sum_t) {
    size_t cur = count > 0 ? bin[0] : 0;
    uint64_t n_cur = 0, r_cur = 0, g_cur = 0, b_cur = 0;
    double t_cur = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = bin[i];
        if (k != cur) {
            n_bin[cur] += n_cur;
            sum[cur][0] += r_cur;
            sum[cur][1] += g_cur;
            sum[cur][2] += b_cur;
            sum_t[cur] = t_cur;
            cur = k;
            n_cur = r_cur = g_cur = b_cur = 0;
            t_cur = sum_t[k];
        }
        ++n_cur;
        r_cur += c0[i];
        g_cur += c1[i];
        b_cur += c2[i];
        t_cur += t[i];
    }
    if (count > 0) {
        n_bin[cur] += n_cur;
        sum[cur][0] += r_cur;
        sum[cur][1] += g_cur;
        sum[cur][2] += b_cur;
        sum_t[cur] = t_cur;
    }
}

#if defined(SHAPEWELL_GRADIENT_LANES)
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
SHAPEWELL_INTRINSICS_BEGIN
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
#endif

}  // namespace

void bin_sums(const double* t, double tmin, double range, double bins_d, uint32_t last_bin, const uint8_t* c0,
              const uint8_t* c1, const uint8_t* c2, size_t n, size_t nb, uint32_t* bin, uint64_t* count,
              std::array<uint64_t, 3>* sum, double* sum_t) {
    // t lies in [tmin, tmax], so the scaled value is in [0, bins] and
    // truncating it to an integer is trunc().
    for (size_t i = 0; i < n; ++i) {
        const int32_t k = static_cast<int32_t>((t[i] - tmin) / range * bins_d);
        bin[i] = std::min(static_cast<uint32_t>(k), last_bin);
    }
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 4 && nb <= 8) {
        bin_sums_avx2(bin, t, c0, c1, c2, n, count, sum, sum_t);
        return;
    }
#else
    (void)nb;
#endif
    bin_sums_plain(bin, t, c0, c1, c2, n, count, sum, sum_t);
}

#if defined(SHAPEWELL_GRADIENT_LANES)
bool short_profile(const double* t, double tmin, double range, double bins_d, uint32_t last_bin,
                   const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, size_t n, size_t nb, double shift,
                   double scale, StopTable& st) {
    ShortBins sums;
    bin_sums_avx512(t, tmin, range, bins_d, last_bin, c0, c1, c2, n, sums);
    return short_stops_avx512(sums, nb, shift, scale, st);
}
#endif

}  // namespace shapewell::colorfit::gradient::kernels
