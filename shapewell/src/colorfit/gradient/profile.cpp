// The colour profile along a model's parameter by the general path: any
// bin count, parameters that may be NaN, samples as records. The sample
// fitter's own profile (SampleFitter::profile with bin_sums.cpp) gives the
// same stops on its fast path; its fallback calls these.
#include <algorithm>
#include <vector>

#include "colorfit/gradient/kernels.h"
#include "colorfit/gradient/models.h"

namespace shapewell::colorfit::gradient {

using namespace kernels;

namespace {

// The sums of one bin while it fills. The colour sums are integers and so exact in any order,
// while sum_t is a double whose last bits depend on the order of adding. Both ways of filling bins
// below therefore add samples in sample order.
struct Bin {
    uint64_t index = 0;
    uint64_t count = 0;
    double sum_t = 0.0;
    std::array<uint64_t, 3> sum{};
};

// One pass gathers each channel's sum and sum of squares, which is all flat_error_of needs along
// with the sample count.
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

}  // namespace

// Sorts the samples into equal-width bins over the parameter's range and turns each well-filled
// bin into a stop at its mean parameter and mean colour. Returns nothing when the range is too
// short, bins is zero, fewer than two bins yield a stop, or the stops hardly differ in colour. If
// the spans differ in length, the surplus of the longer one is ignored.
std::optional<ProfileFit> fit_profile(std::span<const GradientSample> samples,
                                      std::span<const double> parameter, uint64_t bins) {
    const size_t n = std::min(samples.size(), parameter.size());
    const auto [tmin, tmax] = finite_range(parameter.first(n));
    // Written as a negated >= so that a NaN range is refused too; a plain < would let it through
    // to the division below.
    if (!(tmax - tmin >= 1e-9) || bins == 0) return std::nullopt;

    // Bin index of every sample; NaN parameters fall in no bin.
    const double range = tmax - tmin;
    const double bins_d = static_cast<double>(bins);
    std::vector<std::pair<uint64_t, size_t>> keyed;
    keyed.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = parameter[i];
        if (std::isnan(t)) continue;
        // With a range of 0 to 1 and 8 bins, t = 0.3 gives 2.4 and bin 2. The largest t gives
        // exactly 8, one past the end, and is put in bin 7 by the next line, which compares before
        // casting because converting a double too large for the integer type is undefined.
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
    // The table is never longer than the list of keyed samples, so a huge bin count costs a sort
    // and not a huge allocation.
    if (bins <= keyed.size()) {
        std::vector<Bin> dense(static_cast<size_t>(bins));
        for (const auto& [k, i] : keyed) add(dense[k], i);
        for (uint64_t k = 0; k < bins; ++k) {
            if (dense[k].count == 0) continue;
            dense[k].index = k;
            occupied.push_back(dense[k]);
        }
    } else {
        // The sort must be stable: samples of one bin stay in sample order, so sum_t rounds just
        // as it does in the dense table.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [k, i] : keyed) {
            // Equal keys are now neighbours, so a key that differs from the last bin's index
            // starts a new bin.
            if (occupied.empty() || occupied.back().index != k) occupied.push_back(Bin{k, 0, 0.0, {}});
            add(occupied.back(), i);
        }
    }

    ProfileFit out;
    // The flat error covers all n samples, including those with a NaN parameter that no bin took.
    out.total = flat_error(samples.first(n));
    for (const Bin& b : occupied) {
        // A bin with fewer than 8 samples gives no stop, so the result can have fewer stops than
        // bins and uneven gaps between them.
        if (b.count < 8) continue;
        const double cnt = static_cast<double>(b.count);
        GradientStop s;
        // The offset is the mean parameter of the bin's samples, not the bin's centre, and stays
        // in the parameter's own units.
        s.offset = b.sum_t / cnt;
        s.color = Rgba{to_channel(static_cast<double>(b.sum[0]) / cnt),
                       to_channel(static_cast<double>(b.sum[1]) / cnt),
                       to_channel(static_cast<double>(b.sum[2]) / cnt), 255};
        out.stops.push_back(s);
    }
    if (out.stops.size() < 2) return std::nullopt;

    // The spread is the widest range of any single channel over the stops, not a sum over
    // channels. Stops whose red runs from 100 to 105, with green and blue constant, have spread 5
    // and are refused; 106 would pass.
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

// Moves the first stop to offset 0 and the last to 1, continuing the colour line through the two
// stops at each end. Inner stops keep their place, and a list of fewer than two stops is left
// alone.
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
        // For offsets 0.1 and 0.3, f is (0 - 0.3) / -0.2 = 1.5. Channel values 100 and 120 then
        // give (100 - 120) * 1.5 + 120 = 90 at offset 0. Stops at nearly the same offset use f =
        // 0, which takes the inner stop's colour and avoids dividing by almost zero.
        const double f = std::fabs(d) < 1e-9 ? 0.0 : (0.0 - s1.offset) / d;
        stops[0].color = extrapolate(s1, s0, f);
        stops[0].offset = 0.0;
    }
    {
        // With only two stops, stops[n - 2] is the first stop as just moved to 0, so this block
        // builds on the result of the one above.
        const size_t n = stops.size();
        const GradientStop sa = stops[n - 2], sb = stops[n - 1];
        const double d = sb.offset - sa.offset;
        const double f = std::fabs(d) < 1e-9 ? 0.0 : (1.0 - sa.offset) / d;
        stops[n - 1].color = extrapolate(sa, sb, f);
        stops[n - 1].offset = 1.0;
    }
}

// Sums the squared differences in red, green and blue between each sample and the stops' colour at
// its offset. Colours run linearly between stops and stay constant beyond both ends. The stops
// must be in rising order of offset for the binary search; an empty list gives 0.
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
            // Finds the first stop beyond s, so s lies between it and the one before. A NaN fails
            // both tests above and every comparison here, which leaves the iterator at end().
            auto it = std::upper_bound(stops.begin(), stops.end(), s,
                                       [](double v, const GradientStop& st) { return v < st.offset; });
            if (it == stops.begin() || it == stops.end()) {
                a = &stops.back();  // NaN offset: no place on the stops
            } else {
                b = &*it;
                a = &*(it - 1);
                const double gap = b->offset - a->offset;
                // Between stops at 0.2 and 0.6, s = 0.3 gives w = 0.25, so channel values 40 and
                // 80 blend to 50. The blend is not rounded to a whole level before it is compared.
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

}  // namespace shapewell::colorfit::gradient
