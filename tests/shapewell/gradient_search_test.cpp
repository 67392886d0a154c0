#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "colorfit/gradient/models.h"
#include "gradient_reference.h"

using namespace shapewell;
using namespace shapewell::colorfit::gradient;

namespace {

// Radial error from the plain definitions.
std::optional<double> radial_error_by_definition(const std::vector<GradientSample>& samples, double cx,
                                                 double cy, uint64_t stops) {
    const auto fit = reference::radial_by_definition(samples, cx, cy, stops);
    if (!fit) return std::nullopt;
    return fit->error;
}

struct Found {
    double x = 0, y = 0;
    std::optional<double> error;
};

// The centre search written out: steps of the farthest sample's distance
// from the mean (1 to 4), halved when no neighbour is strictly better,
// centres tried before skipped, until the step falls below 0.5 or the
// step counter reaches 32. Runs on `searched`; the step comes from `all`.
Found search_by_definition(const std::vector<GradientSample>& all,
                           const std::vector<GradientSample>& searched, double cx, double cy,
                           uint64_t stops) {
    double sx = 0, sy = 0;
    for (const GradientSample& p : all) {
        sx += p.x;
        sy += p.y;
    }
    const double mx = sx / double(all.size()), my = sy / double(all.size());
    double max_r = 0;
    for (const GradientSample& p : all) max_r = std::max(max_r, std::hypot(p.x - mx, p.y - my));

    Found best{cx, cy, radial_error_by_definition(searched, cx, cy, stops)};
    if (!best.error) return best;
    std::vector<std::pair<double, double>> tried{{cx, cy}};
    double step = std::min(std::max(max_r, 1.0), 4.0);
    int counter = 0;
    do {
        const double moves[4][2] = {{step, 0}, {-step, 0}, {0, step}, {0, -step}};
        bool improved = false;
        for (int i = 0; i < 4 && !improved; ++i) {
            const double x = best.x + moves[i][0], y = best.y + moves[i][1];
            if (std::find(tried.begin(), tried.end(), std::pair{x, y}) != tried.end()) continue;
            tried.emplace_back(x, y);
            const auto e = radial_error_by_definition(searched, x, y, stops);
            if (e && *e < *best.error) {
                best = Found{x, y, e};
                counter += i + 1;
                improved = true;
            }
        }
        if (!improved) {
            counter += 4;
            step /= 2;
        }
    } while (step >= 0.5 && counter < 32);
    return best;
}

// A radial ramp about (cx, cy) with noise and holes; channel g is noise.
std::vector<GradientSample> ramp(uint32_t seed, int w, int h, double cx, double cy, int noise) {
    return reference::noisy_ramp(seed, w, h, cx, cy, 7, uint32_t(noise), 30, 70);
}

// A random ramp of 64 to a few hundred samples (every remainder of 32 over
// the rounds), or of some thousands from a side of `large_side` on when
// `large`, with a random centre around it and 2 to 8 stops; none when too
// few samples are left.
struct RandomSet {
    std::vector<GradientSample> samples;
    double cx = 0.0, cy = 0.0;
    uint64_t stops = 0;
};

std::optional<RandomSet> random_set(reference::Lcg& next, int round, bool large, int large_side,
                                    size_t max_blocks) {
    RandomSet set;
    const int w = (large ? large_side : 9) + int(next() % 14),
              h = (large ? large_side : 8) + int(next() % 14);
    set.samples =
        ramp(next(), w, h, w * (next() % 100) / 100.0, h * (next() % 100) / 100.0, 1 + int(next() % 60));
    if (!large)
        set.samples.resize(
            std::min(set.samples.size(), size_t{64} + size_t(round % 32) + 32 * size_t(next() % max_blocks)));
    if (set.samples.size() < 64) return std::nullopt;
    set.cx = 30 + w * (next() % 140) / 100.0;
    set.cy = 70 + h * (next() % 140) / 100.0;
    set.stops = 2 + next() % 7;
    return set;
}

using reference::LaneGuard;

}  // namespace

// The centre search takes the centre and the error the written-out search
// gives, at every lane width and profile size (short stop tables, longer
// ones and the general path), on full sample sets and on subsamples.
TEST(GradientSearch, RefineCentreMatchesThePlainSearch) {
    LaneGuard guard;
    int searched = 0, moved = 0;
    for (unsigned lanes : {2u, 4u, 8u}) {
        limit_lanes(lanes);
        for (uint32_t seed : {3u, 11u, 40u}) {
            for (const auto& [w, h] : {std::pair{30, 26}, std::pair{44, 41}}) {
                const auto samples = ramp(seed, w, h, w * 0.3 + seed % 7, h * 0.55, 1 + int(seed % 40));
                SampleFitter fitter;
                fitter.assign(samples);
                const size_t k = (samples.size() + 799) / 800;
                std::vector<GradientSample> sub;
                for (size_t i = 0; i < samples.size(); i += k) sub.push_back(samples[i]);
                for (uint64_t stops : {2u, 8u, 12u, 100u}) {
                    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{5.25, -3.5}}) {
                        SCOPED_TRACE(testing::Message()
                                     << "lanes " << lanes << " seed " << seed << " size " << w << "x" << h
                                     << " stops " << stops << " shift " << dx);
                        const double cx = 30 + w * 0.5 + dx, cy = 70 + h * 0.5 + dy;
                        const Found want = search_by_definition(samples, sub, cx, cy, stops);
                        const auto [gx, gy] = fitter.refine_centre(cx, cy, stops, std::nullopt);
                        EXPECT_EQ(gx, want.x);
                        EXPECT_EQ(gy, want.y);
                        if (k == 1 && want.error) {
                            ASSERT_TRUE(fitter.last_refine_error());
                            EXPECT_EQ(*fitter.last_refine_error(), *want.error);
                            // A known start error gives the same search.
                            const auto start = radial_error_by_definition(samples, cx, cy, stops);
                            ASSERT_TRUE(start);
                            const auto again = fitter.refine_centre(cx, cy, stops, start);
                            EXPECT_EQ(again, std::pair(gx, gy));
                            ASSERT_TRUE(fitter.last_refine_error());
                            EXPECT_EQ(*fitter.last_refine_error(), *want.error);
                        } else {
                            EXPECT_FALSE(fitter.last_refine_error());
                        }
                        ++searched;
                        moved += gx != cx || gy != cy;
                    }
                }
            }
        }
    }
    EXPECT_GE(moved, searched / 2);  // most searches leave their start
}

// Candidates of the search stop their sums once part of them reaches the
// best; the path never depends on where in the samples that happens: random
// sets with a block of stray colours at the start, the middle or the end (or
// none), every remainder of eight, at every lane width, against the
// written-out search.
TEST(GradientSearch, StrayColoursAnywhereGiveThePlainSearch) {
    LaneGuard guard;
    reference::Lcg next{2024};
    enum class Stray { None, Start, Middle, End };
    int searched = 0, moved = 0;
    for (int round = 0; round < 24; ++round) {
        const std::optional<RandomSet> set = random_set(next, round, false, 0, 12);
        if (!set) continue;
        for (Stray stray : {Stray::None, Stray::Start, Stray::Middle, Stray::End}) {
            std::vector<GradientSample> samples = set->samples;
            const size_t n = samples.size(), len = n / 8;
            const size_t from =
                stray == Stray::Start ? 0 : (stray == Stray::Middle ? n / 2 - len / 2 : n - len);
            if (stray != Stray::None)
                for (size_t i = from; i < from + len; ++i)
                    samples[i].color = Rgba{uint8_t(255 - samples[i].color.r), uint8_t(next() % 256),
                                            uint8_t(255 - samples[i].color.b), 255};
            const Found want = search_by_definition(samples, samples, set->cx, set->cy, set->stops);
            for (unsigned lanes : {2u, 4u, 8u}) {
                limit_lanes(lanes);
                SCOPED_TRACE(testing::Message() << "round " << round << " size " << n << " stray "
                                                << int(stray) << " lanes " << lanes);
                SampleFitter fitter;
                fitter.assign(samples);
                const auto [gx, gy] = fitter.refine_centre(set->cx, set->cy, set->stops, std::nullopt);
                EXPECT_EQ(gx, want.x);
                EXPECT_EQ(gy, want.y);
                ASSERT_EQ(fitter.last_refine_error().has_value(), want.error.has_value());
                if (want.error) {
                    EXPECT_EQ(*fitter.last_refine_error(), *want.error);
                }
                ++searched;
                moved += gx != set->cx || gy != set->cy;
            }
        }
    }
    EXPECT_GE(searched, 150);
    EXPECT_GE(moved, searched / 2);
}

// A radial error asked about a cut is the plain error when that lies below
// the cut and +inf from the cut on, wherever in the samples the running sum
// reaches it: random sets of every size from 64 to a few hundred samples
// (all remainders of 32) and of several thousand, random centres, cuts from
// just above the error down to a small share of it, at every lane width.
TEST(GradientSearch, CutsReachedPartwayGiveThePlainDecision) {
    LaneGuard guard;
    reference::Lcg next{777};
    constexpr double kInf = std::numeric_limits<double>::infinity();
    int cut_off = 0, kept = 0;
    for (int round = 0; round < 48; ++round) {
        const std::optional<RandomSet> set = random_set(next, round, round >= 40, 60, 12);
        if (!set) continue;
        const auto& [samples, cx, cy, stops] = *set;
        const auto want = radial_error_by_definition(samples, cx, cy, stops);
        if (!want || !(*want > 0)) continue;
        for (unsigned lanes : {2u, 4u, 8u}) {
            limit_lanes(lanes);
            SampleFitter fitter;
            fitter.assign(samples);
            struct Case {
                double cut;
                bool below;  // the error lies below the cut
            };
            const Case cases[] = {{kInf, true},         {std::nextafter(*want, kInf), true},
                                  {*want * 1.5, true},  {*want, false},
                                  {*want * 0.9, false}, {*want * 0.5, false},
                                  {*want * 0.1, false}, {0.0, false}};
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "round " << round << " size " << samples.size()
                                                << " lanes " << lanes << " cut " << c.cut);
                const ModelError got = fitter.radial_error(cx, cy, stops, c.cut);
                ASSERT_TRUE(got.fitted);
                EXPECT_EQ(got.error, c.below ? *want : kInf);
                ++(c.below ? kept : cut_off);
            }
        }
    }
    EXPECT_GE(cut_off, 300);
    EXPECT_GE(kept, 240);
}

// Every lane width gives the same fits and the same errors, with and
// without cuts, bit for bit; the large set runs the bin sums past the
// point where their packed counters are emptied.
TEST(GradientSearch, EveryLaneWidthGivesTheSameResults) {
    LaneGuard guard;
    const std::vector<std::vector<GradientSample>> sets{ramp(5, 37, 29, 12.5, 20.0, 9),
                                                        ramp(8, 61, 47, 50.0, -4.0, 30),
                                                        ramp(13, 330, 320, 150.0, 140.0, 17)};
    for (size_t n = 0; n < sets.size(); ++n) {
        SampleFitter fitter;
        fitter.assign(sets[n]);
        for (uint64_t stops : {2u, 5u, 8u, 16u}) {
            std::optional<GradientFit> first;
            std::vector<double> first_errors;
            for (unsigned lanes : {2u, 4u, 8u}) {
                SCOPED_TRACE(testing::Message() << "set " << n << " stops " << stops << " lanes " << lanes);
                limit_lanes(lanes);
                const auto fit = fitter.fit_gradient(stops, n < 2);
                std::vector<double> errors;
                for (const auto& [cx, cy] :
                     {std::pair{40.0, 80.0}, std::pair{47.25, 91.5}, std::pair{200.0, 300.0}}) {
                    const ModelError exact =
                        fitter.radial_error(cx, cy, stops, std::numeric_limits<double>::infinity());
                    errors.push_back(exact.fitted ? exact.error : -1.0);
                    if (!exact.fitted) continue;
                    const auto want = radial_error_by_definition(sets[n], cx, cy, stops);
                    ASSERT_TRUE(want);
                    EXPECT_EQ(exact.error, *want);
                    // Just above the error: exact; at it or below: cut off.
                    EXPECT_EQ(fitter.radial_error(cx, cy, stops, std::nextafter(exact.error, 1e300)).error,
                              exact.error);
                    EXPECT_EQ(fitter.radial_error(cx, cy, stops, exact.error).error,
                              std::numeric_limits<double>::infinity());
                    EXPECT_EQ(fitter.radial_error(cx, cy, stops, exact.error * 0.999).error,
                              std::numeric_limits<double>::infinity());
                }
                const ModelError lin = fitter.linear_error(stops, std::numeric_limits<double>::infinity());
                errors.push_back(lin.fitted ? lin.error : -1.0);
                if (lanes == 2) {
                    first = fit;
                    first_errors = errors;
                    continue;
                }
                EXPECT_EQ(errors, first_errors);
                ASSERT_EQ(fit.has_value(), first.has_value());
                if (!fit) continue;
                EXPECT_EQ(fit->error, first->error);
                EXPECT_EQ(fit->total, first->total);
                EXPECT_EQ(fit->gradient.kind, first->gradient.kind);
                EXPECT_EQ(fit->gradient.stops, first->gradient.stops);
                EXPECT_EQ(fit->gradient.cx, first->gradient.cx);
                EXPECT_EQ(fit->gradient.cy, first->gradient.cy);
                EXPECT_EQ(fit->gradient.r, first->gradient.r);
                EXPECT_EQ(fit->gradient.x1, first->gradient.x1);
                EXPECT_EQ(fit->gradient.y2, first->gradient.y2);
            }
        }
    }
}

// A fitter searching one set after another keeps nothing of the colours of
// the set before, also when the next has as many samples and only other
// colours: each search, and a radial error asked on the fitter after it,
// gives what the written-out definitions give. Sizes both searched whole
// and subsampled, at every lane width.
TEST(GradientSearch, SearchesInTurnForgetTheColoursBefore) {
    LaneGuard guard;
    for (unsigned lanes : {2u, 4u, 8u}) {
        limit_lanes(lanes);
        for (const auto& [w, h] : {std::pair{17, 13}, std::pair{36, 30}}) {
            SampleFitter fitter;
            // The same positions each time; the second set has other colours.
            for (int round = 0; round < 3; ++round) {
                std::vector<GradientSample> samples = ramp(5u, w, h, w * 0.4, h * 0.6, 9);
                if (round == 1)
                    for (GradientSample& p : samples)
                        p.color = Rgba{uint8_t(255 - p.color.r), p.color.b, uint8_t(p.color.g / 2), 255};
                SCOPED_TRACE(testing::Message()
                             << "lanes " << lanes << " size " << samples.size() << " round " << round);
                const size_t k = (samples.size() + 799) / 800;
                std::vector<GradientSample> sub;
                for (size_t i = 0; i < samples.size(); i += k) sub.push_back(samples[i]);
                const double cx = 30 + w * 0.5 + 1.5, cy = 70 + h * 0.5 - 2.25;
                const uint64_t stops = 5;
                fitter.assign(samples);
                const Found want = search_by_definition(samples, sub, cx, cy, stops);
                const auto [gx, gy] = fitter.refine_centre(cx, cy, stops, std::nullopt);
                EXPECT_EQ(gx, want.x);
                EXPECT_EQ(gy, want.y);
                const auto error = radial_error_by_definition(samples, gx, gy, stops);
                const ModelError got =
                    fitter.radial_error(gx, gy, stops, std::numeric_limits<double>::infinity());
                ASSERT_EQ(got.fitted, error.has_value());
                if (error) {
                    EXPECT_EQ(got.error, *error);
                }
            }
        }
    }
}

// The model sums are taken once per sample set, eight samples at a time on
// the widest lanes: a fresh fitter at each width gives the same centre
// estimate, linear fit and radial fit, bit for bit. Set sizes leave every
// remainder of eight; the coordinates are fractional and far from the
// origin, so that any change in the order of a sum shows, or whole numbers
// up to 2^32 (summed as integers), with one sample that rules that out:
// below 0, past 2^32, or a half.
TEST(GradientSearch, ModelSumsAreTheSameAtEveryLaneWidth) {
    LaneGuard guard;
    int compared = 0;
    for (size_t extra = 0; extra < 16; ++extra) {
        std::vector<GradientSample> samples = ramp(21 + uint32_t(extra), 23, 19, 7.5, 12.0, 13);
        samples.resize(samples.size() / 8 * 8 - 8 + extra % 8);
        for (GradientSample& p : samples) {
            if (extra < 8) {
                p.x = p.x * 1.0625 + 1.0e6 + 0.1;
                p.y = p.y * 0.9375 - 3.0e5 + 0.3;
            } else {
                // x from 30: by 2^32 - 96 up to 2^32 (one past it); from -15.
                const double shift[4] = {4294967200.0, 4294967200.0, -45.0, 0.0};
                p.x = p.x + shift[extra % 4];
                p.y = p.y * 3.0 + 1.0e9;
            }
        }
        if (extra >= 8 && extra % 4 == 1) samples.front().x += 100.0;
        if (extra >= 8 && extra % 4 == 3) samples[samples.size() / 2].y += 0.5;
        struct Seen {
            std::optional<std::pair<double, double>> centre;
            std::optional<GradientFit> fit;
            double linear = -1;
        };
        std::optional<Seen> first;
        for (unsigned lanes : {2u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << "size " << samples.size() << " lanes " << lanes);
            limit_lanes(lanes);
            SampleFitter fitter;
            fitter.assign(samples);
            Seen seen;
            seen.centre = fitter.radial_centre();
            const ModelError lin = fitter.linear_error(8, std::numeric_limits<double>::infinity());
            seen.linear = lin.fitted ? lin.error : -1;
            seen.fit = fitter.fit_gradient(8, false);
            if (!first) {
                ASSERT_TRUE(seen.centre);
                ASSERT_TRUE(seen.fit);
                first = seen;
                continue;
            }
            EXPECT_EQ(seen.centre, first->centre);
            EXPECT_EQ(seen.linear, first->linear);
            ASSERT_TRUE(seen.fit);
            EXPECT_EQ(seen.fit->error, first->fit->error);
            EXPECT_EQ(seen.fit->gradient.kind, first->fit->gradient.kind);
            EXPECT_EQ(seen.fit->gradient.stops, first->fit->gradient.stops);
            EXPECT_EQ(seen.fit->gradient.x1, first->fit->gradient.x1);
            EXPECT_EQ(seen.fit->gradient.y1, first->fit->gradient.y1);
            EXPECT_EQ(seen.fit->gradient.cx, first->fit->gradient.cx);
            EXPECT_EQ(seen.fit->gradient.r, first->fit->gradient.r);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 32);
}

namespace {

// The centre estimate written out: the normal equations of each channel
// summed in sample order and solved on their own by Gauss-Jordan
// elimination, the vertices weighted by |e|.
std::optional<std::pair<double, double>> centre_by_definition(const std::vector<GradientSample>& samples) {
    const double n = double(samples.size());
    double sx = 0, sy = 0;
    for (const GradientSample& p : samples) {
        sx += p.x;
        sy += p.y;
    }
    const double mx = sx / n, my = sy / n;
    double max_r = 0;
    double weight = 0, vx = 0, vy = 0;
    for (const GradientSample& p : samples) max_r = std::max(max_r, std::hypot(p.x - mx, p.y - my));
    for (int k = 0; k < 3; ++k) {
        double m[4][5] = {};
        for (const GradientSample& p : samples) {
            const double dx = p.x - mx, dy = p.y - my, q = dx * dx + dy * dy;
            const double c = k == 0 ? p.color.r : (k == 1 ? p.color.g : p.color.b);
            const double row[4] = {1.0, dx, dy, q};
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) m[i][j] += row[i] * row[j];
                m[i][4] += row[i] * c;
            }
        }
        bool ok = true;
        for (int col = 0; col < 4 && ok; ++col) {
            int pivot = col;
            for (int row = col + 1; row < 4; ++row)
                if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
            ok = std::fabs(m[pivot][col]) >= 1e-12;
            if (!ok) break;
            for (int j = 0; j < 5; ++j) std::swap(m[pivot][j], m[col][j]);
            const double piv = m[col][col];
            for (int j = col; j < 5; ++j) m[col][j] /= piv;
            for (int row = 0; row < 4; ++row) {
                const double f = m[row][col];
                if (row == col || f == 0.0) continue;
                for (int j = col; j < 5; ++j) m[row][j] -= f * m[col][j];
            }
        }
        if (!ok || !(std::fabs(m[3][4]) >= 1e-9)) continue;
        const double e = m[3][4], w = std::fabs(e);
        vx += w * (-m[1][4] / (2 * e));
        vy += w * (-m[2][4] / (2 * e));
        weight += w;
    }
    if (!(weight >= 1e-9)) return std::nullopt;
    const double ox = vx / weight, oy = vy / weight;
    if (max_r > 1e-9 && std::hypot(ox, oy) > 4 * max_r) return std::nullopt;
    return std::pair{mx + ox, my + oy};
}

}  // namespace

// The three channels share one elimination: the centre estimate is bit for
// bit the written-out one, on ramps, on noise, on channels that do not
// curve, at every lane width.
TEST(GradientSearch, CentreEstimateMatchesItsDefinition) {
    LaneGuard guard;
    int found = 0;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::vector<GradientSample> samples = ramp(seed, 9 + int(seed % 23), 7 + int(seed * 5 % 19),
                                                   seed * 1.7, 20.0 - seed, 1 + int(seed % 50));
        for (GradientSample& p : samples) {
            if (seed % 4 == 1) p.color.g = 0;  // a flat channel
            if (seed % 4 == 2) p.x = p.x * 0.75 + 0.125;
        }
        const auto want = centre_by_definition(samples);
        for (unsigned lanes : {2u, 8u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " lanes " << lanes);
            limit_lanes(lanes);
            SampleFitter fitter;
            fitter.assign(samples);
            EXPECT_EQ(fitter.radial_centre(), want);
        }
        found += want ? 1 : 0;
    }
    EXPECT_GE(found, 12);
}

// An error left open by its bounds lies within them, and taking it gives
// the error the plain call gives, also after a centre search has reused the
// fitter's scratch; a search started from an open radial error takes the
// path of one started from the exact error: random sets of 64 to a few
// hundred samples and a few larger ones, random centres, cuts from none
// down to below the error, at every lane width.
TEST(GradientSearch, BoundedErrorsHoldThePlainErrorUntilTaken) {
    LaneGuard guard;
    reference::Lcg next{4242};
    constexpr double kInf = std::numeric_limits<double>::infinity();
    int open = 0, settled = 0;
    for (int round = 0; round < 40; ++round) {
        const std::optional<RandomSet> set = random_set(next, round, round >= 34, 50, 8);
        if (!set) continue;
        const auto& [samples, cx, cy, stops] = *set;
        for (unsigned lanes : {2u, 4u, 8u}) {
            limit_lanes(lanes);
            SampleFitter plain, bounded;
            plain.assign(samples);
            bounded.assign(samples);
            const ModelError lin_all = plain.linear_error(stops, kInf);
            const ModelError rad_all = plain.radial_error(cx, cy, stops, kInf);
            for (const double share : {2.0, 1.0000001, 1.0, 0.999, 0.5, 0.0}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " size " << samples.size()
                                                << " lanes " << lanes << " cut share " << share);
                const double lin_cut = share == 2.0 ? kInf : lin_all.error * share;
                const double rad_cut = share == 2.0 ? kInf : rad_all.error * share;
                const ModelError lin = plain.linear_error(stops, lin_cut);
                const ModelError rad = plain.radial_error(cx, cy, stops, rad_cut);
                const ErrorBound lb = bounded.linear_bound(stops, lin_cut);
                const ErrorBound rb = bounded.radial_bound(cx, cy, stops, rad_cut);
                for (const auto& [want, got] : {std::pair{lin, lb}, std::pair{rad, rb}}) {
                    ASSERT_EQ(got.fitted, want.fitted);
                    if (!want.fitted) continue;
                    EXPECT_LE(got.lo, want.error);
                    EXPECT_GE(got.hi, want.error);
                    if (got.exact) {
                        EXPECT_EQ(got.lo, want.error);
                    }
                    ++(got.exact ? settled : open);
                }
                if (share == 2.0 && rad.fitted) {
                    // A search from the bounded start follows the search from
                    // the exact one, and bounds its result.
                    const auto want = plain.refine_centre(cx, cy, stops, rad.error);
                    const std::optional<double> want_error = plain.last_refine_error();
                    EXPECT_EQ(bounded.refine_from_radial_bound(cx, cy, stops), want);
                    const std::optional<ErrorBound> got = bounded.last_refine_bound();
                    ASSERT_EQ(got.has_value(), want_error.has_value());
                    if (want_error) {
                        EXPECT_LE(got->lo, *want_error);
                        EXPECT_GE(got->hi, *want_error);
                        EXPECT_EQ(bounded.last_refine_error(), want_error);
                    }
                    // The open sums keep their terms through the search.
                    EXPECT_EQ(bounded.exact_linear(), lin.error);
                    bounded.radial_bound(cx, cy, stops, rad_cut);
                }
                // The search overwrites the fitter's terms; the open sums keep theirs.
                bounded.refine_centre(cx, cy, stops, std::nullopt);
                if (lin.fitted) {
                    EXPECT_EQ(bounded.exact_linear(), lin.error);
                }
                if (rad.fitted) {
                    EXPECT_EQ(bounded.exact_radial(), rad.error);
                }
            }
        }
    }
    EXPECT_GE(open, 200);
    EXPECT_GE(settled, 100);
}
