// The gradient models over samples in flat arrays (SampleFitter) and the
// free functions over sample records. The per-sample rules and their vector
// variants are in kernels.h; the general profile path in profile.cpp.
#include "colorfit/gradient/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/cpu_features.h"
#include "colorfit/gradient/kernels.h"
#include "session/stages.h"

namespace shapewell::colorfit::gradient {

using namespace kernels;

namespace {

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

}  // namespace

#if defined(SHAPEWELL_GRADIENT_LANES)
// Widest lanes of the CPU; lanes_in_use may be lowered by tests.
const unsigned kLanesFound = !base::cpu_has_avx2() ? 2u : base::cpu_has_avx512f() ? 8u : 4u;
unsigned kernels::lanes_in_use = kLanesFound;
#endif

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
    std::tie(sx_, sy_) = position_sums(x_.data(), y_.data(), used);
    for (int k = 0; k < 3; ++k) byte_sums(c_[k].data(), used, sum_[k], sq_[k]);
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

bool SampleFitter::stopped() const {
    return cancel_ && cancel_->cancelled();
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
    double max_r = 0.0;
    t_.resize(count);
    double* square = t_.data();
    const MomentSums s = moment_sums(x_.data(), y_.data(), c_[0].data(), c_[1].data(), c_[2].data(), count,
                                     mx, my, m.mean, square);
    if (stopped()) return;  // unprepared: every caller gives up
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
    if (s.moderate && s.square_max >= 1.0 / kModerate) {
        const double floor = s.square_max * (1.0 - 0x1p-40);
        for (size_t j = 0; j < count; ++j)
            if (square[j] >= floor) max_r = std::max(max_r, hypot_of(x_[j] - mx, y_[j] - my));
    } else {
        const ValueRange range = distances(x_.data(), y_.data(), mx, my, t_.data(), count);
        if (range.nan) {
            for (size_t j = 0; j < count; ++j) max_r = std::max(max_r, t_[j]);
        } else {
            max_r = std::max(max_r, range.hi);
        }
    }
    m.max_r = max_r;
    m.a = {{{a00, s.a01, s.a02, s.a03},
            {s.a01, s.a11, s.a12, s.a13},
            {s.a02, s.a12, s.a22, s.a23},
            {s.a03, s.a13, s.a23, s.a33}}};
    for (int k = 0; k < 3; ++k) m.rhs[k] = {r0[k], s.r1[k], s.r2[k], s.r3[k]};
    m.sxc = s.sxc;
    m.syc = s.syc;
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
        p.table_ready = short_profile(t, tmin, range, bins_d, static_cast<uint32_t>(last), c0, c1, c2, count,
                                      nb, shift, scale, p.table);
        return p.table_ready;
    }
#endif
    std::fill_n(p.count.begin(), nb, 0);
    std::fill_n(p.sum_t.begin(), nb, 0.0);
    std::fill_n(p.sum.begin(), nb, std::array<uint64_t, 3>{});
    bin_.resize(count);
    bin_sums(t, tmin, range, bins_d, static_cast<uint32_t>(last), c0, c1, c2, count, nb, bin_.data(),
             p.count.data(), p.sum.data(), p.sum_t.data());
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
    return kernels::error_terms(st, t, shift, scale, c_[0].data(), c_[1].data(), c_[2].data(),
                                wide_ready_ ? wide_.data() : nullptr, count, t0, t1, t2, give_up);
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
    if (approx * (1.0 - slack) >= cut || stopped()) return kInf;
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
    if (stopped()) return {};
    prepare();
    if (stopped()) return {};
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
    const ValueRange projected = project(x_.data(), y_.data(), mx, my, ux, uy, t_.data(), count);
    double lo = projected.lo, hi = projected.hi;
    const bool nan = projected.nan;
    if (stopped()) return {};

    double error;
    if (nan || stops > kMaxBins) {
        const std::span<const GradientSample> samples = as_samples();
        std::optional<ProfileFit> profile = fit_profile(samples, t_, stops);
        if (!profile || stopped()) return {};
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
        if (!profile(t_.data(), lo, hi, stops, tmin, span) || stopped()) return {};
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
    const ValueRange range = distances(x_.data(), y_.data(), cx, cy, t_.data(), count);
    if (range.nan || stops > kMaxBins) return 2;
    // Offsets over the radius: (mean - 0) / radius is mean / radius.
    if (!profile(t_.data(), range.lo, range.hi, stops, 0.0, range.hi)) return 0;
    radius = range.hi;
    if (!(radius >= 1e-9)) return 0;
    return 1;
}

ModelError SampleFitter::radial(double cx, double cy, uint64_t stops, double cut, GradientFit* out,
                                Pending* keep) {
    if (stopped()) return {};
    double error, radius = 0.0;
    const int state = radial_setup(cx, cy, stops, radius);
    if (state == 0 || stopped()) return {};
    if (state == 2) {
        const std::span<const GradientSample> samples = as_samples();
        std::optional<ProfileFit> profile = fit_profile(samples, t_, stops);
        if (!profile || stopped()) return {};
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
    if (stopped()) return std::nullopt;
    prepare();
    if (stopped()) return std::nullopt;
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
    if (stopped()) {
        refined_ = RefineResult{};
        return {cx, cy};
    }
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
    auto was_tried = [&](double x, double y) { return seen(tried_x, tried_y, tried_count, x, y); };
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
            if (was_tried(x, y)) continue;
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
