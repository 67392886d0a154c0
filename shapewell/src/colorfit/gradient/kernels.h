// The per-sample rules and sums behind the gradient models, one operation
// to a file: distances.cpp (positions against a model), bin_sums.cpp (the
// colour profile's bins), error_terms.cpp (squared errors against the
// stops) and moments.cpp (the sums both models start from). Each file has
// the plain rule first and its vector variants after it. A variant gives
// bit for bit what the plain rule gives, lane by lane; which one runs is
// chosen at run time from the widest lanes of the CPU.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "base/lanes.h"
#include "colorfit/gradient/models.h"

#if defined(SHAPEWELL_X86_LANES)
#define SHAPEWELL_GRADIENT_LANES 1
#endif

namespace shapewell::colorfit::gradient::kernels {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kModerate = 0x1p+1000;  // squares far from overflow and underflow

// std::round without the library call: the value only matters within
// [0, 255], so anything outside (-1, 256) is clamped before rounding.
// Inside, truncation is exact and v - t is exact too; rounding away from
// zero gives 0 for every v below 0. In integers, without branches: the
// halves fall either way at random.
inline uint8_t to_channel(double v) {
    if (std::isnan(v)) return 0;
    if (!(v > -1.0)) return 0;
    if (!(v < 256.0)) return 255;
    const int32_t t = static_cast<int32_t>(v);
    const int32_t up = std::fabs(v - static_cast<double>(t)) >= 0.5 ? 1 : 0;
    const int32_t r = (t + up) * (v < 0.0 ? 0 : 1);
    return static_cast<uint8_t>(std::min(r, 255));
}

inline uint8_t channel(const Rgba& c, int k) {
    return k == 0 ? c.r : (k == 1 ? c.g : c.b);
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

// Smallest and largest of some values (std::min and std::max never take a
// NaN) and whether one is NaN.
struct ValueRange {
    double lo = kInf, hi = -kInf;
    bool nan = false;
};

// Smallest and largest value ignoring NaN; (inf, -inf) when there is none.
inline std::pair<double, double> finite_range(std::span<const double> values) {
    double lo = kInf, hi = -kInf;
    for (double v : values) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// Sum over r, g, b of (sum c^2 - (sum c)^2 / n): the flat-fill error of
// n samples with these channel sums and sums of squares.
inline double flat_error_of(const std::array<uint64_t, 3>& s, const std::array<uint64_t, 3>& sq,
                            std::size_t count) {
    if (count == 0) return 0.0;
    const double n = static_cast<double>(count);
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double sk = static_cast<double>(s[k]);
        total += static_cast<double>(sq[k]) - sk * sk / n;
    }
    return total;
}

#if defined(SHAPEWELL_GRADIENT_LANES)
// Widest lanes in use: 2, 4 or 8 doubles (tests lower it by limit_lanes).
extern unsigned lanes_in_use;
#endif

// distances.cpp

// out[i] = hypot_of(x[i] - cx, y[i] - cy); also their range (distances
// are never -0.0, so lane order cannot change either end).
ValueRange distances(const double* x, const double* y, double cx, double cy, double* out, size_t n);

// out[i] = (x[i] - mx) * ux + (y[i] - my) * uy, and their range.
ValueRange project(const double* x, const double* y, double mx, double my, double ux, double uy, double* out,
                   size_t n);

// Whether (x, y) is one of the n points of xs, ys, compared as == compares
// them. Both rows hold n rounded up to 8 entries, padded with NaN.
bool seen(const double* xs, const double* ys, size_t n, double x, double y);

// bin_sums.cpp

// The bin of every sample of t (within [tmin, tmin + range], no NaN) into
// `bin`, then each bin's count, colour sums and t sum (in sample order)
// added to count, sum and sum_t; nb bins, the last one last_bin.
void bin_sums(const double* t, double tmin, double range, double bins_d, uint32_t last_bin, const uint8_t* c0,
              const uint8_t* c1, const uint8_t* c2, size_t n, size_t nb, uint32_t* bin, uint64_t* count,
              std::array<uint64_t, 3>* sum, double* sum_t);

#if defined(SHAPEWELL_GRADIENT_LANES)
// On the widest lanes, at most 8 bins: the stops straight into the table
// the error terms read, as SampleFitter::profile and fill_table make them;
// false where the profile gives no stops.
bool short_profile(const double* t, double tmin, double range, double bins_d, uint32_t last_bin,
                   const uint8_t* c0, const uint8_t* c1, const uint8_t* c2, size_t n, size_t nb, double shift,
                   double scale, StopTable& st);
#endif

// error_terms.cpp

// The table of `stops` as the error terms read it.
void fill_table(std::span<const GradientStop> stops, StopTable& s);

// The squared errors per channel of the samples at offsets
// (t[i] - shift) / scale against the stops of `st` into t0, t1, t2; their
// sum in some order, or +inf once part of that sum, less the ordering
// slack, reaches `give_up` (the terms are then incomplete). `wide`, when
// not null, holds the colours as doubles (channel after channel).
double error_terms(const StopTable& st, const double* t, double shift, double scale, const uint8_t* c0,
                   const uint8_t* c1, const uint8_t* c2, const double* wide, size_t n, double* t0, double* t1,
                   double* t2, double give_up);

// Sum of the terms in sample order, r, g, b per sample: +inf as soon as it
// reaches `cut` (it only grows).
double ordered_sum(const double* t0, const double* t1, const double* t2, size_t n, double cut);

// Bounds on the ordered sum of `terms` non-negative terms from a sum of the
// same terms in any order: both lie within terms * 2^-53 of the exact sum,
// relative; the margin here is wider still.
double sum_slack(size_t terms);

// moments.cpp

// The sums of both models over the samples about their mean (mx, my),
// each in sample order, with the squared distances into `square`.
struct MomentSums {
    double a01 = 0, a02 = 0, a03 = 0, a11 = 0, a12 = 0, a13 = 0, a22 = 0, a23 = 0, a33 = 0;
    std::array<double, 3> r1{}, r2{}, r3{}, sxc{}, syc{};
    double square_max = 0.0;
    bool moderate = true;  // every squared distance within (NaN-free) bounds
};
MomentSums moment_sums(const double* x, const double* y, const uint8_t* c0, const uint8_t* c1,
                       const uint8_t* c2, size_t n, double mx, double my, const std::array<double, 3>& mean,
                       double* square);

// The sums of the x and of the y positions, each as taken in sample order.
std::pair<double, double> position_sums(const double* x, const double* y, size_t n);

// Sum and sum of squares of n bytes.
void byte_sums(const uint8_t* c, size_t n, uint64_t& sum, uint64_t& squares);

}  // namespace shapewell::colorfit::gradient::kernels
