// Gradient models: fits a linear and a radial gradient to colour samples
// and keeps the better one. Colours are plain 8-bit sRGB channel values (no
// gamma, no alpha in any sum); arithmetic is in doubles, integer colour sums
// in 64 bits. Every degenerate input yields "no gradient", nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/scratch_vector.h"
#include "ir/records.h"

namespace shapewell {
class CancelFlag;
}  // namespace shapewell

namespace shapewell::colorfit::gradient {

// One pixel used for fitting; alpha is always 255.
struct GradientSample {
    double x = 0.0;  // pixel column
    double y = 0.0;  // pixel row
    Rgba color;
};

// A fitted gradient with the squared colour error of the fit and the
// squared deviation of the samples from their mean (both over r, g, b).
struct GradientFit {
    Gradient gradient;
    double error = 0.0;
    double total = 0.0;
};

// Stops whose offsets are still raw parameter values (mean t of a bin).
struct ProfileFit {
    std::vector<GradientStop> stops;
    double total = 0.0;
};

// Colour profile of the samples along parameter t (one per sample), cut
// into `bins` equal bins over [tmin, tmax]; one stop per bin holding at
// least 8 samples. None when the range is below 1e-9, fewer than 2 stops
// remain, or the stops span less than 6 levels in every channel. Only the
// bins that occur are kept, so a huge bin count costs no memory.
std::optional<ProfileFit> fit_profile(std::span<const GradientSample> samples,
                                      std::span<const double> parameter, uint64_t bins);

// Pins the first stop to offset 0 and the last to 1, extrapolating their
// colours along the line through their neighbour. Needs at least 2 stops.
void extend_end_stops(std::vector<GradientStop>& stops);

// Sum over samples and channels of the squared difference between the
// colour interpolated on `stops` at the sample's offset and its colour.
double profile_error(std::span<const GradientSample> samples, std::span<const double> offset,
                     std::span<const GradientStop> stops);

// Radial gradient about (cx, cy) reaching the farthest sample; always
// Gradient::Radial when present.
std::optional<GradientFit> fit_radial_at(std::span<const GradientSample> samples, double cx, double cy,
                                         uint64_t stops);

// The better of a linear and a radial fit (radial only when its error is
// strictly smaller); none with fewer than 64 samples or neither model.
std::optional<GradientFit> fit_gradient(std::span<const GradientSample> samples, uint64_t stops, bool refine);

// Caps the vector width of the fits at 2, 4 or 8 doubles (by default the
// widest the CPU has), so that tests can hold every width to the same
// results. Results never depend on it.
void limit_lanes(unsigned width);

struct FitCost {
    bool is_radial = false;
    double cost = 0.0;  // a sum over samples; callers divide by the count
};

// Error of the best description of the samples: flat fill, linear or
// radial gradient. (false, 0) for no samples.
FitCost fit_cost(std::span<const GradientSample> samples, uint64_t stops, bool refine);

// Error of one model on a sample set: `fitted` false when the model gives
// no gradient; `error` is exact, or +inf once the sum is known to reach
// the cut it was asked about.
struct ModelError {
    bool fitted = false;
    double error = 0.0;
};

// A model error known by bounds until its ordered sum is taken: the error
// as ModelError gives it (+inf once the sum reaches the cut) lies in
// [lo, hi]; `exact` when lo is that error.
struct ErrorBound {
    bool fitted = false;
    bool exact = true;
    double lo = 0.0, hi = 0.0;
};

// The fits above over samples kept in flat arrays, with scratch buffers
// reused from fit to fit: callers fitting many sample sets keep one. Gives
// bit for bit the results of the free functions.
class SampleFitter {
public:
    SampleFitter();
    ~SampleFitter();
    SampleFitter(const SampleFitter&) = delete;
    SampleFitter& operator=(const SampleFitter&) = delete;

    void clear();
    void assign(std::span<const GradientSample> samples);
    // Once `cancel` (kept, not owned; may be null) is set, every model
    // fits nothing, at once or after its pass under way: a long search ends
    // within a pass.
    void stop_when(const CancelFlag* cancel) { cancel_ = cancel; }
    // Samples written in place: room for n after clear(), then close_slots
    // with the count written (at most n), which takes the sums in order.
    struct Slots {
        double* x;
        double* y;
        uint8_t* r;
        uint8_t* g;
        uint8_t* b;
    };
    Slots open_slots(size_t n);
    void close_slots(size_t used);
    size_t size() const { return x_.size(); }
    const std::array<uint64_t, 3>& channel_sum() const { return sum_; }
    const std::array<uint64_t, 3>& channel_square_sum() const { return sq_; }

    // Flat-fill error, as fit_profile's total.
    double flat_error() const;

    std::optional<GradientFit> fit_radial_at(double cx, double cy, uint64_t stops);
    std::optional<GradientFit> fit_gradient(uint64_t stops, bool refine);
    FitCost fit_cost(uint64_t stops, bool refine);

    // The parts of fit_gradient, for callers that only need to know whether
    // an error stays below a bound. All need at least 64 samples.
    ModelError linear_error(uint64_t stops, double cut);
    std::optional<std::pair<double, double>> radial_centre();
    ModelError radial_error(double cx, double cy, uint64_t stops, double cut);
    // linear_error and radial_error, leaving the ordered sum untaken where
    // the unordered sum of the terms does not settle the cut; exact_linear
    // and exact_radial take it, giving the error the plain calls give, until
    // the next bound of that model.
    ErrorBound linear_bound(uint64_t stops, double cut);
    ErrorBound radial_bound(double cx, double cy, uint64_t stops, double cut);
    double exact_linear();
    double exact_radial();
    // Pattern search of fit_gradient; start_error, when known, is the exact
    // radial error at (cx, cy) on these samples.
    std::pair<double, double> refine_centre(double cx, double cy, uint64_t stops,
                                            std::optional<double> start_error);
    // The same search starting from the radial error the last radial_bound
    // left, which must have been at (cx, cy) and fitted below its cut.
    std::pair<double, double> refine_from_radial_bound(double cx, double cy, uint64_t stops);
    // The radial error at the centre refine_centre last returned when that
    // search ran on every sample (it is then the error on these samples),
    // and bounds on it without its ordered sum.
    std::optional<double> last_refine_error();
    std::optional<ErrorBound> last_refine_bound() const;

private:
    struct Moments;
    struct Profile;
    // Terms of a bounded error whose ordered sum is still to be taken.
    struct Pending {
        std::vector<double> terms;
        size_t count = 0;
        double cut = 0.0, value = 0.0;
        double sum_lo = 0.0, sum_hi = 0.0;  // bounds on the ordered sum itself
        bool open = false;
    };
    // The error of the last search's best when it ran on every sample; its
    // terms, while open, in best_term_.
    struct RefineResult {
        bool ready = false, open = false;
        double lo = 0.0, hi = 0.0;
        size_t count = 0;
    };
    std::pair<double, double> refine(double cx, double cy, uint64_t stops, std::optional<double> start_error,
                                     bool start_open);
    static double settle(Pending& p);
    static ErrorBound bound_of(const ModelError& e, Pending& p);
    void prepare();
    bool profile(const double* t, double tmin, double tmax, uint64_t bins, double shift, double scale);
    int radial_setup(double cx, double cy, uint64_t stops, double& radius);
    double error_terms(const double* t, double shift, double scale, double give_up);
    double stop_error(const double* t, double shift, double scale, double cut, Pending* keep = nullptr);
    ModelError linear(uint64_t stops, double cut, GradientFit* out, Pending* keep = nullptr);
    ModelError radial(double cx, double cy, uint64_t stops, double cut, GradientFit* out,
                      Pending* keep = nullptr);
    std::span<const GradientSample> as_samples();
    // The colours as doubles in wide_, for the many evaluations of one
    // search; dropped when the samples change.
    void widen();
    // The stops of the last profile, extended at both ends.
    std::vector<GradientStop> listed_stops();

    // Sized by open_slots and written by the caller before any read.
    base::ScratchVector<double> x_, y_;
    std::array<base::ScratchVector<uint8_t>, 3> c_;
    double sx_ = 0.0, sy_ = 0.0;
    std::array<uint64_t, 3> sum_{}, sq_{};
    bool moments_ready_ = false;
    std::unique_ptr<Moments> m_;
    std::unique_ptr<Profile> p_;
    base::ScratchVector<double> t_;  // sized, then filled whole by a kernel
    std::vector<uint32_t> bin_;
    std::vector<double> term_, best_term_;  // squared errors per channel, channel after channel
    std::vector<GradientSample> samples_;   // rare generic path only
    base::ScratchVector<double> wide_;      // colours as doubles, channel after channel
    bool wide_ready_ = false;
    std::vector<GradientStop> stops_;
    RefineResult refined_;
    std::unique_ptr<SampleFitter> sub_;  // subsample of the centre search
    Pending pending_[2];                 // linear, radial
    const CancelFlag* cancel_ = nullptr;
    bool stopped() const;
};

}  // namespace shapewell::colorfit::gradient
