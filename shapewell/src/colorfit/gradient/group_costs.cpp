#include "colorfit/gradient/group_costs.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace shapewell::colorfit::gradient {
namespace {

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

}  // namespace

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

bool radial_chosen(const ModelErrors& m) {
    return m.rad.fitted && (!m.lin.fitted || m.rad.error < m.lin.error);
}

double region_cost(const ModelErrors& m) {
    double error = m.flat;
    if (radial_chosen(m))
        error = m.rad.error;
    else if (m.lin.fitted)
        error = m.lin.error;
    return std::fmin(error, m.flat);
}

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

}  // namespace shapewell::colorfit::gradient
