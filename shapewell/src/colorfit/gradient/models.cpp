#include "colorfit/gradient/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace shapewell::colorfit::gradient {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

uint8_t to_channel(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

uint8_t channel(const Rgba& c, int k) { return k == 0 ? c.r : (k == 1 ? c.g : c.b); }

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

// Sum over r, g, b of (sum c^2 - (sum c)^2 / n): the flat-fill error.
double flat_error(std::span<const GradientSample> samples) {
    if (samples.empty()) return 0.0;
    std::array<uint64_t, 3> s{}, sq{};
    for (const GradientSample& p : samples) {
        for (int k = 0; k < 3; ++k) {
            const uint64_t c = channel(p.color, k);
            s[k] += c;
            sq[k] += c * c;
        }
    }
    const double n = static_cast<double>(samples.size());
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double sk = static_cast<double>(s[k]);
        total += static_cast<double>(sq[k]) - sk * sk / n;
    }
    return total;
}

// Solves the 4x4 system by Gauss-Jordan elimination with partial pivoting
// (first row wins a tie); false when a pivot falls below 1e-12.
bool solve4(std::array<std::array<double, 5>, 4> m, std::array<double, 4>& out) {
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        if (!(std::fabs(m[pivot][col]) >= 1e-12)) return false;
        std::swap(m[pivot], m[col]);
        const double p = m[col][col];
        for (int k = col; k < 5; ++k) m[col][k] /= p;
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            const double f = m[row][col];
            if (f == 0.0) continue;
            for (int k = col; k < 5; ++k) m[row][k] -= f * m[col][k];
        }
    }
    for (int i = 0; i < 4; ++i) out[i] = m[i][4];
    return true;
}

std::optional<GradientFit> fit_linear(std::span<const GradientSample> samples, double mx, double my,
                                      const std::array<double, 3>& mean, uint64_t stops) {
    double sxx = 0, syy = 0, sxy = 0;
    std::array<double, 3> sxc{}, syc{};
    for (const GradientSample& p : samples) {
        const double dx = p.x - mx, dy = p.y - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
        for (int k = 0; k < 3; ++k) {
            const double dc = channel(p.color, k) - mean[k];
            sxc[k] += dx * dc;
            syc[k] += dy * dc;
        }
    }
    const double det = sxx * syy - sxy * sxy;
    if (!(std::fabs(det) >= 1e-9)) return std::nullopt;  // samples on a line

    double mxx = 0, myy = 0, mxy = 0;
    for (int k = 0; k < 3; ++k) {
        const double gx = (syy * sxc[k] - sxy * syc[k]) / det;
        const double gy = (sxx * syc[k] - sxy * sxc[k]) / det;
        mxx += gx * gx;
        myy += gy * gy;
        mxy += gx * gy;
    }
    const double trace = mxx + myy;
    const double lambda = trace / 2 + std::sqrt(std::max(mxy * mxy - mxx * myy + trace * trace / 4, 0.0));
    if (!(lambda >= 1e-9)) return std::nullopt;  // colour does not change with position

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
        if (mxx < myy) { ux = 0; uy = 1; } else { ux = 1; uy = 0; }
    } else {
        ux /= len;
        uy /= len;
    }

    std::vector<double> t(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        t[i] = (samples[i].x - mx) * ux + (samples[i].y - my) * uy;
    std::optional<ProfileFit> profile = fit_profile(samples, t, stops);
    if (!profile) return std::nullopt;

    const auto [tmin, tmax] = finite_range(t);
    const double span = tmax - tmin;
    for (GradientStop& s : profile->stops) s.offset = std::clamp((s.offset - tmin) / span, 0.0, 1.0);
    extend_end_stops(profile->stops);
    for (double& v : t) v = (v - tmin) / span;
    const double error = profile_error(samples, t, profile->stops);

    GradientFit fit;
    profile->stops.shrink_to_fit();
    fit.gradient = Gradient::linear(std::move(profile->stops), mx + ux * tmin, my + uy * tmin, mx + ux * tmax,
                                    my + uy * tmax);
    fit.error = error;
    fit.total = profile->total;
    return fit;
}

// Centre estimate from per-channel paraboloids c = a + b dx + d dy + e q,
// q = dx^2 + dy^2; none when no channel curves or the centre lies too far.
std::optional<std::pair<double, double>> radial_centre(std::span<const GradientSample> samples, double mx,
                                                       double my, double max_r) {
    std::array<std::array<double, 4>, 4> a{};
    std::array<std::array<double, 4>, 3> rhs{};
    for (const GradientSample& p : samples) {
        const double dx = p.x - mx, dy = p.y - my;
        const std::array<double, 4> v{1.0, dx, dy, dx * dx + dy * dy};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) a[i][j] += v[i] * v[j];
            for (int k = 0; k < 3; ++k) rhs[k][i] += v[i] * channel(p.color, k);
        }
    }
    double weight = 0, vx = 0, vy = 0;
    for (int k = 0; k < 3; ++k) {
        std::array<std::array<double, 5>, 4> m{};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) m[i][j] = a[i][j];
            m[i][4] = rhs[k][i];
        }
        std::array<double, 4> coef{};
        if (!solve4(m, coef)) continue;
        const double e = coef[3];
        if (!(std::fabs(e) >= 1e-9)) continue;
        const double w = std::fabs(e);
        vx += w * (-coef[1] / (2 * e));
        vy += w * (-coef[2] / (2 * e));
        weight += w;
    }
    if (!(weight >= 1e-9)) return std::nullopt;
    const double ox = vx / weight, oy = vy / weight;
    if (max_r > 1e-9 && std::hypot(ox, oy) > 4 * max_r) return std::nullopt;
    return std::pair{mx + ox, my + oy};
}

// Pattern search for a better centre on a subsample of at most 800 samples.
std::pair<double, double> refine_centre(std::span<const GradientSample> samples, double cx, double cy,
                                        double max_r, uint64_t stops) {
    const size_t n = samples.size();
    const size_t k = std::max<size_t>((n + 799) / 800, 1);
    std::vector<GradientSample> sub;
    sub.reserve(n / k + 1);
    for (size_t i = 0; i < n; i += k) sub.push_back(samples[i]);

    auto error_at = [&](double x, double y) {
        std::optional<GradientFit> f = fit_radial_at(sub, x, y, stops);
        return f ? f->error : kInf;
    };
    double best = error_at(cx, cy);
    if (!std::isfinite(best)) return {cx, cy};

    double step = std::min(std::max(max_r, 1.0), 4.0);
    int counter = 0;
    do {
        const std::array<std::pair<double, double>, 4> moves{
            std::pair{step, 0.0}, std::pair{-step, 0.0}, std::pair{0.0, step}, std::pair{0.0, -step}};
        bool improved = false;
        for (int i = 0; i < 4; ++i) {
            const double x = cx + moves[i].first, y = cy + moves[i].second;
            const double e = error_at(x, y);
            if (e < best) {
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
    return {cx, cy};
}

}  // namespace

std::optional<ProfileFit> fit_profile(std::span<const GradientSample> samples, std::span<const double> parameter,
                                      uint64_t bins) {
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
        s.color = Rgba{to_channel(static_cast<double>(b.sum[0]) / cnt), to_channel(static_cast<double>(b.sum[1]) / cnt),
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
    std::vector<double> d(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) d[i] = std::hypot(samples[i].x - cx, samples[i].y - cy);
    std::optional<ProfileFit> profile = fit_profile(samples, d, stops);
    if (!profile) return std::nullopt;
    const double radius = finite_range(d).second;
    if (!(radius >= 1e-9)) return std::nullopt;

    for (GradientStop& s : profile->stops) s.offset = std::clamp(s.offset / radius, 0.0, 1.0);
    extend_end_stops(profile->stops);
    for (double& v : d) v /= radius;
    const double error = profile_error(samples, d, profile->stops);

    GradientFit fit;
    profile->stops.shrink_to_fit();
    fit.gradient = Gradient::radial(std::move(profile->stops), cx, cy, radius);
    fit.error = error;
    fit.total = profile->total;
    return fit;
}

std::optional<GradientFit> fit_gradient(std::span<const GradientSample> samples, uint64_t stops, bool refine) {
    if (samples.size() < 64) return std::nullopt;
    const double n = static_cast<double>(samples.size());
    double sx = 0, sy = 0;
    std::array<uint64_t, 3> sc{};
    for (const GradientSample& p : samples) {
        sx += p.x;
        sy += p.y;
        for (int k = 0; k < 3; ++k) sc[k] += channel(p.color, k);
    }
    const double mx = sx / n, my = sy / n;
    const std::array<double, 3> mean{static_cast<double>(sc[0]) / n, static_cast<double>(sc[1]) / n,
                                     static_cast<double>(sc[2]) / n};
    double max_r = 0.0;
    for (const GradientSample& p : samples) max_r = std::max(max_r, std::hypot(p.x - mx, p.y - my));

    std::optional<GradientFit> linear = fit_linear(samples, mx, my, mean, stops);

    std::optional<GradientFit> radial;
    if (auto centre = radial_centre(samples, mx, my, max_r)) {
        auto [cx, cy] = *centre;
        if (refine) std::tie(cx, cy) = refine_centre(samples, cx, cy, max_r, stops);
        radial = fit_radial_at(samples, cx, cy, stops);
    }

    if (linear && radial) return radial->error < linear->error ? radial : linear;
    return linear ? linear : radial;
}

FitCost fit_cost(std::span<const GradientSample> samples, uint64_t stops, bool refine) {
    if (samples.empty()) return {false, 0.0};
    const double flat = flat_error(samples);
    std::optional<GradientFit> fit = fit_gradient(samples, stops, refine);
    if (!fit) return {false, flat};
    return {fit->gradient.kind == Gradient::Kind::Radial, std::fmin(fit->error, flat)};
}

}  // namespace shapewell::colorfit::gradient
