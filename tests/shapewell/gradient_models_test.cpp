#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "colorfit/gradient/models.h"
#include "gradient_reference.h"

using namespace shapewell;
using namespace shapewell::colorfit::gradient;

namespace {

std::vector<GradientSample> grid(int w, int h, const std::function<Rgba(int, int)>& color) {
    std::vector<GradientSample> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back({double(x), double(y), color(x, y)});
    return out;
}

Rgba gray(int v) {
    return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), 255};
}

void expect_valid_stops(const Gradient& g, uint64_t max_stops) {
    ASSERT_GE(g.stops.size(), 2u);
    EXPECT_LE(g.stops.size(), max_stops);
    EXPECT_EQ(g.stops.front().offset, 0.0);
    EXPECT_EQ(g.stops.back().offset, 1.0);
    for (size_t i = 1; i < g.stops.size(); ++i) EXPECT_LT(g.stops[i - 1].offset, g.stops[i].offset);
    for (const GradientStop& s : g.stops) EXPECT_EQ(s.color.a, 255);
}

}  // namespace

TEST(GradientModels, LinearRampGivesLinearGradientAlongTheRamp) {
    const auto samples = grid(20, 20, [](int x, int) { return Rgba{uint8_t(x * 12), 40, 200, 255}; });
    auto fit = fit_gradient(samples, 8, true);
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->gradient.kind, Gradient::Kind::Linear);
    expect_valid_stops(fit->gradient, 8);
    // Offsets run along x from one end column to the other.
    EXPECT_NEAR(std::fabs(fit->gradient.x2 - fit->gradient.x1), 19.0, 1e-9);
    EXPECT_NEAR(fit->gradient.y1, fit->gradient.y2, 1e-9);
    EXPECT_LT(fit->error / fit->total, 0.01);
    // The stop colours climb in red from the x1 end to the x2 end.
    const auto& st = fit->gradient.stops;
    const bool rising = fit->gradient.x2 > fit->gradient.x1;
    EXPECT_EQ(rising, st.front().color.r < st.back().color.r);
}

TEST(GradientModels, RadialRampGivesRadialGradientAboutItsCentre) {
    const auto samples = grid(41, 41, [](int x, int y) {
        const double d = std::hypot(x - 20.0, y - 20.0);
        return gray(int(std::min(255.0, d * 8.0)));
    });
    auto fit = fit_gradient(samples, 8, true);
    ASSERT_TRUE(fit);
    ASSERT_EQ(fit->gradient.kind, Gradient::Kind::Radial);
    expect_valid_stops(fit->gradient, 8);
    EXPECT_NEAR(fit->gradient.cx, 20.0, 1.0);
    EXPECT_NEAR(fit->gradient.cy, 20.0, 1.0);
    EXPECT_GT(fit->gradient.r, 20.0);
    EXPECT_LT(fit->gradient.stops.front().color.r, fit->gradient.stops.back().color.r);
}

TEST(GradientModels, DegenerateSampleSetsGiveNoGradient) {
    struct Case {
        const char* name;
        std::vector<GradientSample> samples;
    };
    const Case cases[] = {
        {"single colour", grid(20, 20, [](int, int) { return gray(90); })},
        {"63 samples", grid(9, 7, [](int x, int) { return gray(x * 30); })},
        {"one pixel wide strip", grid(100, 1, [](int x, int) { return gray(x * 2); })},
        {"spread below 6 levels", grid(20, 20, [](int x, int) { return gray(100 + x / 4); })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(fit_gradient(c.samples, 8, true)) << c.name;
        EXPECT_FALSE(fit_gradient(c.samples, 8, false)) << c.name;
    }
}

TEST(GradientModels, SixtyFourSamplesAreFitted) {
    const auto samples = grid(8, 8, [](int x, int) { return gray(x * 30); });
    auto fit = fit_gradient(samples, 8, true);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->gradient.kind, Gradient::Kind::Linear);
    EXPECT_EQ(fit->gradient.stops.size(), 8u);
}

TEST(GradientModels, FitCostFallsBackToTheFlatError) {
    EXPECT_EQ(fit_cost({}, 8, true).cost, 0.0);
    EXPECT_FALSE(fit_cost({}, 8, true).is_radial);

    // 63 samples: no model, so the cost is the flat error sum c^2 - (sum c)^2 / n.
    const auto few = grid(9, 7, [](int x, int) { return Rgba{uint8_t(x * 30), 0, 0, 255}; });
    double s = 0, sq = 0;
    for (const auto& p : few) {
        s += p.color.r;
        sq += double(p.color.r) * p.color.r;
    }
    const FitCost c = fit_cost(few, 8, true);
    EXPECT_FALSE(c.is_radial);
    EXPECT_DOUBLE_EQ(c.cost, sq - s * s / 63.0);

    // A clean ramp costs far less than filling it flat.
    const auto ramp = grid(20, 20, [](int x, int) { return gray(x * 12); });
    double rs = 0, rsq = 0;
    for (const auto& p : ramp) {
        rs += p.color.r;
        rsq += double(p.color.r) * p.color.r;
    }
    const double flat = 3 * (rsq - rs * rs / double(ramp.size()));
    EXPECT_LT(fit_cost(ramp, 8, false).cost, 0.05 * flat);
    EXPECT_LT(fit_cost(ramp, 8, true).cost, 0.05 * flat);
}

TEST(GradientModels, ProfileKeepsOnlyBinsWithEightSamples) {
    // t in {0, 0.5, 1} with 10 samples each: 8 bins, three of them used.
    std::vector<GradientSample> samples;
    std::vector<double> t;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 10; ++i) {
            samples.push_back({0, 0, gray(k * 100)});
            t.push_back(k * 0.5);
        }
    // Seven samples in a fourth bin leave no stop.
    for (int i = 0; i < 7; ++i) {
        samples.push_back({0, 0, gray(255)});
        t.push_back(0.3);
    }
    auto p = fit_profile(samples, t, 8);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->stops.size(), 3u);
    EXPECT_DOUBLE_EQ(p->stops[0].offset, 0.0);
    EXPECT_DOUBLE_EQ(p->stops[1].offset, 0.5);
    EXPECT_DOUBLE_EQ(p->stops[2].offset, 1.0);
    EXPECT_EQ(p->stops[1].color, gray(100));

    // Only one bin with eight samples: none.
    std::vector<GradientSample> one(samples.begin(), samples.begin() + 14);
    std::vector<double> one_t(t.begin(), t.begin() + 14);
    EXPECT_FALSE(fit_profile(one, one_t, 8));
    // No range: none.
    EXPECT_FALSE(fit_profile(samples, std::vector<double>(samples.size(), 2.0), 8));
}

TEST(GradientModels, HugeBinCountKeepsOnlyOccupiedBins) {
    // One bin per possible stop would need 2^64 bins; the result must equal
    // a small bin count that separates the same samples.
    std::vector<GradientSample> samples;
    std::vector<double> t;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 10; ++i) {
            samples.push_back({0, 0, gray(k * 200)});
            t.push_back(k);
        }
    auto huge = fit_profile(samples, t, std::numeric_limits<uint64_t>::max());
    auto two = fit_profile(samples, t, 2);
    ASSERT_TRUE(huge && two);
    EXPECT_EQ(huge->stops, two->stops);

    // Whole fits: 20 columns of a ramp land in 20 distinct bins either way.
    const auto ramp = grid(20, 20, [](int x, int) { return gray(x * 12); });
    auto a = fit_gradient(ramp, std::numeric_limits<uint64_t>::max(), true);
    auto b = fit_gradient(ramp, 20, true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->gradient, b->gradient);
    EXPECT_EQ(a->gradient.stops.size(), 20u);
    EXPECT_DOUBLE_EQ(a->error, b->error);
}

TEST(GradientModels, ExtendEndStopsExtrapolatesBothEnds) {
    // Two stops: the last end is extrapolated from the rewritten first stop.
    std::vector<GradientStop> two{{0.25, gray(100)}, {0.75, gray(200)}};
    extend_end_stops(two);
    EXPECT_EQ(two[0].offset, 0.0);
    EXPECT_EQ(two[0].color, gray(50));
    EXPECT_EQ(two[1].offset, 1.0);
    EXPECT_EQ(two[1].color, gray(250));  // 50 + 150 * 4/3

    // Extrapolation past the channel range is clamped; inner stops stay.
    std::vector<GradientStop> three{{0.4, gray(50)}, {0.5, gray(100)}, {0.6, gray(220)}};
    extend_end_stops(three);
    EXPECT_EQ(three[0].color, gray(0));
    EXPECT_EQ(three[1], (GradientStop{0.5, gray(100)}));
    EXPECT_EQ(three[2].color, gray(255));
}

TEST(GradientModels, ProfileErrorInterpolatesBetweenStops) {
    const std::vector<GradientStop> stops{{0.0, gray(0)}, {0.5, gray(100)}, {1.0, gray(200)}};
    const std::vector<GradientSample> samples{
        {0, 0, gray(0)}, {0, 0, gray(100)}, {0, 0, gray(50)}, {0, 0, gray(200)}, {0, 0, gray(10)}};
    // On a stop, halfway between two, and outside the ends.
    EXPECT_DOUBLE_EQ(profile_error(samples, std::vector<double>{0.0, 0.5, 0.25, 1.5, -1.0}, stops),
                     3 * 100.0);
    EXPECT_DOUBLE_EQ(profile_error(samples, std::vector<double>{0.0, 0.5, 0.25, 1.0, 0.0}, stops), 3 * 100.0);
    EXPECT_DOUBLE_EQ(
        profile_error(std::span(samples).first(4), std::vector<double>{0.0, 0.5, 0.75, 1.0}, stops),
        3 * 100.0 * 100.0);
}

TEST(GradientModels, RadialAtGivenCentreReachesTheFarthestSample) {
    const auto samples =
        grid(21, 21, [](int x, int y) { return gray(int(std::hypot(x - 10.0, y - 10.0) * 12)); });
    auto fit = fit_radial_at(samples, 10.0, 10.0, 8);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->gradient.kind, Gradient::Kind::Radial);
    EXPECT_DOUBLE_EQ(fit->gradient.r, std::hypot(10.0, 10.0));
    expect_valid_stops(fit->gradient, 8);
}

namespace {

using reference::radial_by_definition;

// A radial ramp about (0.4 w, 0.6 h) with noise and holes.
std::vector<GradientSample> noisy_blob(uint32_t seed, int w, int h) {
    return reference::noisy_ramp(seed, w, h, w * 0.4, h * 0.6, 9, 23, 100, 50);
}

// The radial fit at (cx, cy) is that of the plain definitions at every lane
// width: whether there is one, its stops, radius and error. Returns the
// definitions' fit.
std::optional<GradientFit> expect_definition_at_every_width(const std::vector<GradientSample>& samples,
                                                            double cx, double cy, uint64_t stops) {
    const auto want = radial_by_definition(samples, cx, cy, stops);
    for (unsigned lanes : {2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << "stops " << stops << " lanes " << lanes);
        limit_lanes(lanes);
        const auto got = fit_radial_at(samples, cx, cy, stops);
        EXPECT_EQ(got.has_value(), want.has_value());
        if (!got || !want) continue;
        EXPECT_EQ(got->gradient.stops, want->gradient.stops);
        EXPECT_EQ(got->gradient.r, want->gradient.r);
        EXPECT_EQ(got->error, want->error);
    }
    return want;
}

}  // namespace

// The sample-array fits give bit for bit what the plain definitions give,
// including centres on a sample row or column (a zero offset), centres far
// away and centres a hair off a sample.
TEST(GradientModels, RadialFitMatchesItsDefinitionBitForBit) {
    const std::vector<std::pair<double, double>> centres{
        {112.0, 58.0}, {113.37, 61.91},        {100.0, 50.0},        {-40.5, 300.25},
        {1e200, 3.0},  {112.0, 58.0 + 1e-300}, {0x1p-520, 0x1p-520}, {131.5, 49.999999}};
    int fitted = 0;
    for (uint32_t seed : {1u, 7u, 99u}) {
        const auto samples = noisy_blob(seed, 37, 29);
        for (const auto& [cx, cy] : centres) {
            for (uint64_t stops : {2u, 8u, 100u}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " centre " << cx << "," << cy << " stops " << stops);
                const auto want = radial_by_definition(samples, cx, cy, stops);
                const auto got = fit_radial_at(samples, cx, cy, stops);
                ASSERT_EQ(want.has_value(), got.has_value());
                if (!want) continue;
                ++fitted;
                EXPECT_EQ(got->error, want->error);
                EXPECT_EQ(got->total, want->total);
                EXPECT_EQ(got->gradient.r, want->gradient.r);
                EXPECT_EQ(got->gradient.stops, want->gradient.stops);
            }
        }
    }
    EXPECT_GE(fitted, 40);  // most cases give a gradient
}

// Offsets from the centre that are tiny but not zero, or huge, take the
// library's hypot one by one, also in the last group of eight, which the
// samples fill only in part: the ramp reversed ends on row 0 and column 0.
TEST(GradientModels, OddDistancesInThePartGroupMatchTheDefinition) {
    reference::LaneGuard guard;
    const std::vector<std::pair<double, double>> centres{
        {0x1p-600, 0x1p-600}, {3.5, 0x1p-530}, {0x1p-530, 7.25}, {1e200, 3.0}, {4.25, 6.5}};
    int fitted = 0;
    for (size_t n : {65u, 70u, 71u, 197u}) {
        auto samples = reference::noisy_ramp(3, 37, 29, 15.0, 17.0, 9, 23, 0, 0);
        std::reverse(samples.begin(), samples.end());
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(samples.back().y, 0.0);
        for (const auto& [cx, cy] : centres) {
            for (uint64_t stops : {3u, 8u}) {
                SCOPED_TRACE(testing::Message() << "count " << n << " centre " << cx << "," << cy);
                if (expect_definition_at_every_width(samples, cx, cy, stops)) ++fitted;
            }
        }
    }
    EXPECT_GE(fitted, 24);
}

// What one model's profile leaves in the fitter (its stop table, its
// offsets) must never serve another's: a fitter asked about models in turn,
// with short and long stop lists and sample counts off whole groups, gives
// what a fresh fitter gives for each at every lane width.
TEST(GradientModels, ModelsAskedInTurnMatchFreshFitters) {
    reference::LaneGuard guard;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> centres{
        {20.0, 15.0}, {21.0, 15.0}, {-30.0, 40.5}, {20.0, 15.0}};
    for (unsigned lanes : {2u, 4u, 8u}) {
        limit_lanes(lanes);
        for (int h : {8, 9, 13}) {
            const auto samples = noisy_blob(static_cast<uint32_t>(h), 37, h);
            SampleFitter kept;
            kept.assign(samples);
            for (uint64_t stops : {3u, 8u, 12u, 100u}) {
                for (const auto& [cx, cy] : centres) {
                    SCOPED_TRACE(testing::Message() << "lanes " << lanes << " rows " << h << " stops "
                                                    << stops << " centre " << cx << "," << cy);
                    SampleFitter fresh_lin, fresh_rad;
                    fresh_lin.assign(samples);
                    fresh_rad.assign(samples);
                    const ModelError want_lin = fresh_lin.linear_error(stops, kInfinity);
                    const ModelError want_rad = fresh_rad.radial_error(cx, cy, stops, kInfinity);
                    const ModelError got_rad = kept.radial_error(cx, cy, stops, kInfinity);
                    const ModelError got_lin = kept.linear_error(stops, kInfinity);
                    EXPECT_EQ(got_lin.fitted, want_lin.fitted);
                    EXPECT_EQ(got_lin.error, want_lin.error);
                    EXPECT_EQ(got_rad.fitted, want_rad.fitted);
                    EXPECT_EQ(got_rad.error, want_rad.error);
                    const auto want_fit = radial_by_definition(samples, cx, cy, stops);
                    ASSERT_EQ(want_fit.has_value(), got_rad.fitted);
                    if (want_fit) {
                        EXPECT_EQ(got_rad.error, want_fit->error);
                    }
                }
            }
        }
    }
}

// An error sum asked about a cut is exact below the cut and +inf from it on.
TEST(GradientModels, ErrorStopsAtTheCut) {
    const auto samples = noisy_blob(3, 40, 40);
    SampleFitter fitter;
    fitter.assign(samples);
    const auto full = fitter.fit_radial_at(110.0, 70.0, 8);
    ASSERT_TRUE(full);
    const double e = full->error;
    ASSERT_GT(e, 0.0);
    const ModelError below = fitter.radial_error(110.0, 70.0, 8, std::nextafter(e, 1e300));
    EXPECT_TRUE(below.fitted);
    EXPECT_EQ(below.error, e);
    for (double cut : {e, e / 2, 0.0}) {
        const ModelError cut_off = fitter.radial_error(110.0, 70.0, 8, cut);
        EXPECT_TRUE(cut_off.fitted);
        EXPECT_EQ(cut_off.error, std::numeric_limits<double>::infinity());
    }
    // Refilling the fitter starts from scratch.
    fitter.assign(std::vector<GradientSample>(samples.begin(), samples.begin() + 10));
    EXPECT_EQ(fitter.size(), 10u);
    EXPECT_FALSE(fitter.fit_gradient(8, true));
}

// Bin means that fall on a half, on 0 and on 255, bins of 7, 8 and 9
// samples, every bin count up to 9: the stops the fitter makes, and so its
// fits, are bit for bit those of the plain definitions at every lane width.
TEST(GradientModels, StopColoursMatchTheDefinitionOnRandomSets) {
    reference::LaneGuard guard;
    reference::Lcg next{12345};
    int fitted = 0;
    for (int round = 0; round < 40; ++round) {
        // Colours in steps of one level between neighbours, so that bins
        // holding as many odd as even levels have a mean on a half.
        const int w = 6 + int(next() % 30), h = 3 + int(next() % 20);
        const int base = round % 4 == 0 ? 0 : (round % 4 == 1 ? 248 : int(next() % 200));
        const int slope = int(next() % 4);
        std::vector<GradientSample> samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (next() % 6 == 0) continue;
                const int v = std::clamp(base + (x * slope) / 3 + int((x + y) % 2), 0, 255);
                const int u = std::clamp(base + int(next() % 8), 0, 255);
                samples.push_back({double(x) + 0.25 * (round % 3), double(y),
                                   Rgba{uint8_t(v), uint8_t(u), uint8_t(255 - v), 255}});
            }
        const double cx = w * (next() % 100) / 100.0, cy = h * (next() % 100) / 100.0;
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (uint64_t stops = 2; stops <= 9; ++stops)
            fitted += expect_definition_at_every_width(samples, cx, cy, stops) ? 1 : 0;
    }
    EXPECT_GE(fitted, 100);
}

// Long runs of one bin at full channel values, the runs as long as the sum
// registers hold and a little past: the stops, and so the fit, are those of
// the plain definitions at every lane width. A far ring of bright samples
// fills the outer bin; dark samples near the centre fill the inner ones.
TEST(GradientModels, LongRunsOfOneBinAtFullChannelsMatchTheDefinition) {
    reference::LaneGuard guard;
    reference::Lcg next{99};
    for (size_t bright :
         {size_t{2055}, size_t{2056}, size_t{2057}, size_t{4112}, size_t{4120}, size_t{9000}}) {
        std::vector<GradientSample> samples;
        for (size_t i = 0; i < bright; ++i) {
            const double a = 0.001 * double(i);
            samples.push_back({50.0 + 40.0 * std::cos(a), 60.0 + 40.0 * std::sin(a),
                               Rgba{255, uint8_t(255 - next() % 3), 255, 255}});
        }
        for (int i = 0; i < 300; ++i) {
            const double a = 0.37 * i, r = 10.0 * (i % 30) / 29.0;
            samples.push_back(
                {50.0 + r * std::cos(a), 60.0 + r * std::sin(a), Rgba{uint8_t(next() % 4), 0, 255, 255}});
        }
        SCOPED_TRACE(testing::Message() << "bright " << bright);
        for (uint64_t stops : {2u, 8u})
            ASSERT_TRUE(expect_definition_at_every_width(samples, 50.0, 60.0, stops));
    }
}

// Scattered samples, so that neighbours fall in different bins, in sets of
// one to three chunks of the bin sums and every remainder of eight around
// the chunk ends: the fits are those of the plain definitions at every lane
// width.
TEST(GradientModels, ScatteredBinsAcrossChunksMatchTheDefinition) {
    reference::LaneGuard guard;
    reference::Lcg next{2024};
    for (size_t count : {size_t{64}, size_t{2049}, size_t{2056}, size_t{2063}, size_t{4111}, size_t{6170}}) {
        std::vector<GradientSample> samples;
        for (size_t i = 0; i < count; ++i) {
            const double x = double(next() % 200), y = double(next() % 150) + 0.5 * double(i % 2);
            const int v = int(std::hypot(x - 90.0, y - 70.0)) + int(next() % 40);
            const uint8_t r = uint8_t(std::min(v, 255));
            samples.push_back({x, y, Rgba{r, uint8_t(next() % 256), uint8_t(255 - r), 255}});
        }
        SCOPED_TRACE(testing::Message() << "count " << count);
        for (uint64_t stops : {3u, 8u})
            ASSERT_TRUE(expect_definition_at_every_width(samples, 90.0, 70.0, stops));
    }
}

// The outer bin's mean, summed in order, can round past the farthest
// distance, where the stop offsets are clamped: the fits still match the
// definition (radial) and each other (linear) at every lane width. Many
// copies of one sample at the farthest distance fill the outer bin alone.
TEST(GradientModels, OffsetsRoundedPastTheEndAreClampedAtEveryLaneWidth) {
    reference::LaneGuard guard;
    int clamped = 0, fitted = 0;
    for (const auto& [fx, fy] : {std::pair{7.0, 7.0}, std::pair{5.0, 9.0}, std::pair{3.0, 10.0}}) {
        for (int copies = 9; copies <= 40; ++copies) {
            std::vector<GradientSample> samples;
            for (int y = -6; y <= 6; ++y)
                for (int x = -6; x <= 6; ++x) {
                    const double d = std::hypot(double(x), double(y));
                    if (d > 6) continue;
                    samples.push_back(GradientSample{double(x), double(y),
                                                     Rgba{uint8_t(20 * d), uint8_t(100 + x), 80, 255}});
                }
            for (int i = 0; i < copies; ++i)
                samples.push_back(GradientSample{fx, fy, Rgba{200, 90, 30, 255}});
            const double far = std::hypot(fx, fy);
            double sum = 0;
            for (int i = 0; i < copies; ++i) sum += far;
            clamped += sum / copies > far ? 1 : 0;
            SCOPED_TRACE(testing::Message() << "far sample " << fx << "," << fy << " copies " << copies);
            const auto want = radial_by_definition(samples, 0.0, 0.0, 8);
            ASSERT_TRUE(want);
            std::optional<GradientFit> first_linear;
            for (unsigned lanes : {2u, 4u, 8u}) {
                limit_lanes(lanes);
                SampleFitter fitter;
                fitter.assign(samples);
                const auto got = fitter.fit_radial_at(0.0, 0.0, 8);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->error, want->error);
                EXPECT_EQ(got->gradient.stops, want->gradient.stops);
                const auto linear = fitter.fit_gradient(8, false);
                ASSERT_TRUE(linear);
                if (lanes == 2) {
                    first_linear = linear;
                    continue;
                }
                EXPECT_EQ(linear->error, first_linear->error);
                EXPECT_EQ(linear->gradient.stops, first_linear->gradient.stops);
                ++fitted;
            }
        }
    }
    EXPECT_GE(clamped, 5);
    EXPECT_GE(fitted, 100);
}

// Rings of samples about a centre, one ring per bin, each holding too few
// or enough samples to make a stop, with colours anywhere (so that the end
// stops often extrapolate past 0 or 255), nearly flat (spreads about the
// 6-level limit) or on rings a hair apart (end stops closer than 1e-9,
// which keep their neighbour's colour): at every bin count and lane width
// the radial fit is that of the plain definitions, and the linear error
// and the better fit are those of the narrowest lanes.
TEST(GradientModels, StopsOfSparseBinsMatchTheDefinitionAtEveryWidth) {
    reference::LaneGuard guard;
    reference::Lcg next{777};
    int fitted = 0, two_stops = 0, clamped_ends = 0, close_ends = 0, flat_refused = 0;
    for (int round = 0; round < 60; ++round) {
        const int mode = round % 3;  // 0 colours anywhere, 1 nearly flat, 2 rings a hair apart
        const double cx = 40.0 + double(next() % 100) / 10.0, cy = 30.0 + double(next() % 100) / 10.0;
        const double inner = 5.0 + double(next() % 20), width = mode == 2 ? 1e-8 : 10.0 + double(next() % 40);
        for (uint64_t bins = 1; bins <= 9; ++bins) {
            std::vector<GradientSample> samples;
            const int flat = int(next() % 240);
            for (uint64_t b = 0; b < bins; ++b) {
                static constexpr int kCounts[] = {0, 3, 7, 8, 9, 15, 40};
                const int count = kCounts[next() % 7];
                const Rgba c = mode == 1 ? Rgba{uint8_t(flat + int(next() % 7)),
                                                uint8_t(flat + int(next() % 3)), uint8_t(flat), 255}
                                         : Rgba{uint8_t(next() % 256), uint8_t(next() % 256),
                                                uint8_t(next() % 256), 255};
                for (int i = 0; i < count; ++i) {
                    const double at = (double(b) + 0.1 + 0.8 * double(next() % 1000) / 1000.0) / double(bins);
                    const double a = 0.001 * double(next() % 6283);
                    const double d = inner + width * at;
                    samples.push_back({cx + d * std::cos(a), cy + d * std::sin(a), c});
                }
            }
            if (samples.size() < 2) continue;
            SCOPED_TRACE(testing::Message() << "round " << round << " bins " << bins);
            const auto want = expect_definition_at_every_width(samples, cx, cy, bins);
            std::optional<double> first_linear;
            std::optional<GradientFit> first_best;
            for (unsigned lanes : {2u, 4u, 8u}) {
                if (samples.size() < 64) break;
                SCOPED_TRACE(testing::Message() << "lanes " << lanes);
                limit_lanes(lanes);
                SampleFitter fitter;
                fitter.assign(samples);
                const ModelError linear = fitter.linear_error(bins, std::numeric_limits<double>::infinity());
                const std::optional<double> linear_value =
                    linear.fitted ? std::optional<double>(linear.error) : std::nullopt;
                const auto best = fitter.fit_gradient(bins, false);
                if (lanes == 2) {
                    first_linear = linear_value;
                    first_best = best;
                    continue;
                }
                EXPECT_EQ(linear_value, first_linear);
                ASSERT_EQ(best.has_value(), first_best.has_value());
                if (best) {
                    EXPECT_EQ(best->gradient.kind, first_best->gradient.kind);
                    EXPECT_EQ(best->gradient.stops, first_best->gradient.stops);
                    EXPECT_EQ(best->error, first_best->error);
                }
            }
            if (!want) {
                flat_refused += mode == 1 ? 1 : 0;
                continue;
            }
            ++fitted;
            const auto& st = want->gradient.stops;
            two_stops += st.size() == 2 ? 1 : 0;
            for (const GradientStop* s : {&st.front(), &st.back()})
                for (uint8_t v : {s->color.r, s->color.g, s->color.b})
                    clamped_ends += v == 0 || v == 255 ? 1 : 0;
            close_ends += mode == 2 && st.front().color == st[1].color ? 1 : 0;
        }
    }
    // Each edge came up often enough to be held.
    EXPECT_GE(fitted, 150);
    EXPECT_GE(two_stops, 30);
    EXPECT_GE(clamped_ends, 150);
    EXPECT_GE(close_ends, 50);
    EXPECT_GE(flat_refused, 60);
}
