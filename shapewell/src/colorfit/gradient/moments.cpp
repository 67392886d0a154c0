// The sums both gradient models start from: the positions' and colours'
// sums when the samples come in, and the moments about their mean that the
// linear direction and the radial centre are solved from. Plain rules
// first, then the same sums on vector lanes.
#include <cstring>

#include "colorfit/gradient/kernels.h"

namespace shapewell::colorfit::gradient::kernels {
namespace {

// The plain rule of the moments, samples [from, n) added to `s`.
void moments_plain(const double* x, const double* y, const uint8_t* c0, const uint8_t* c1, const uint8_t* c2,
                   size_t from, size_t n, double mx, double my, const std::array<double, 3>& mean,
                   double* square, MomentSums& sums) {
    MomentSums s = sums;  // a local: stores to square cannot touch it
    const double m0 = mean[0], m1 = mean[1], m2 = mean[2];
    for (size_t i = from; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        const double q = dx * dx + dy * dy;
        square[i] = q;
        s.moderate = s.moderate && q <= kModerate;
        s.square_max = q > s.square_max ? q : s.square_max;
        s.a01 += dx;
        s.a02 += dy;
        s.a03 += q;
        s.a11 += dx * dx;
        s.a12 += dx * dy;
        s.a13 += dx * q;
        s.a22 += dy * dy;
        s.a23 += dy * q;
        s.a33 += q * q;
        const std::array<double, 3> c{static_cast<double>(c0[i]), static_cast<double>(c1[i]),
                                      static_cast<double>(c2[i])};
        for (int k = 0; k < 3; ++k) {
            s.r1[k] += dx * c[k];
            s.r2[k] += dy * c[k];
            s.r3[k] += q * c[k];
        }
        const double d0 = c[0] - m0, d1 = c[1] - m1, d2 = c[2] - m2;
        s.sxc[0] += dx * d0;
        s.syc[0] += dy * d0;
        s.sxc[1] += dx * d1;
        s.syc[1] += dy * d1;
        s.sxc[2] += dx * d2;
        s.syc[2] += dy * d2;
    }
    sums = s;
}

std::pair<double, double> position_sums_plain(const double* x, const double* y, size_t n) {
    double sx = 0.0, sy = 0.0;  // in sample order
    for (size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
    }
    return {sx, sy};
}

void byte_sums_plain(const uint8_t* c, size_t n, uint64_t& sum, uint64_t& squares) {
    uint64_t s = 0, q = 0;
    for (size_t i = 0; i < n; ++i) {
        s += c[i];
        q += uint64_t{c[i]} * c[i];
    }
    sum = s;
    squares = q;
}

#if defined(SHAPEWELL_GRADIENT_LANES)
// The eight 64-bit lanes added as unsigned words: the library's reduction
// adds them signed, which overflows on words that reach the top bit.
SHAPEWELL_LANES_512 uint64_t lane_total(__m512i v) {
    alignas(64) uint64_t w[8];
    _mm512_store_si512(w, v);
    uint64_t total = 0;
    for (uint64_t x : w) total += x;
    return total;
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
#endif

}  // namespace

MomentSums moment_sums(const double* x, const double* y, const uint8_t* c0, const uint8_t* c1,
                       const uint8_t* c2, size_t n, double mx, double my, const std::array<double, 3>& mean,
                       double* square) {
    MomentSums s;
    size_t i = 0;
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) {
        std::array<double, 24> v{};
        i = moments_avx512(x, y, c0, c1, c2, n, mx, my, mean, v, square, s.square_max, s.moderate);
        s.a01 = v[0], s.a02 = v[1], s.a03 = v[2], s.a11 = v[3], s.a12 = v[4], s.a13 = v[5], s.a22 = v[6],
        s.a23 = v[7];
        s.a33 = v[8];
        s.r1 = {v[9], v[10], v[11]};
        s.r2 = {v[12], v[13], v[14]};
        s.r3 = {v[15], v[16], v[17]};
        s.sxc = {v[18], v[20], v[22]};
        s.syc = {v[19], v[21], v[23]};
    }
#endif
    moments_plain(x, y, c0, c1, c2, i, n, mx, my, mean, square, s);
    return s;
}

std::pair<double, double> position_sums(const double* x, const double* y, size_t n) {
#if defined(SHAPEWELL_GRADIENT_LANES)
    // Pixel positions are whole numbers: every partial sum of those is
    // exact below 2^53, so any order gives the sum in sample order.
    uint64_t whole_x = 0, whole_y = 0;
    if (lanes_in_use >= 8 && whole_sum_avx512(x, n, whole_x) && whole_sum_avx512(y, n, whole_y) &&
        whole_x <= (uint64_t{1} << 53) && whole_y <= (uint64_t{1} << 53))
        return {static_cast<double>(whole_x), static_cast<double>(whole_y)};
#endif
    return position_sums_plain(x, y, n);
}

void byte_sums(const uint8_t* c, size_t n, uint64_t& sum, uint64_t& squares) {
#if defined(SHAPEWELL_GRADIENT_LANES)
    if (lanes_in_use >= 8) {
        byte_sums_avx512(c, n, sum, squares);
        return;
    }
#endif
    byte_sums_plain(c, n, sum, squares);
}

}  // namespace shapewell::colorfit::gradient::kernels
