// The gradient driver held to its plain definition: per-region costs from
// fit_cost with the search, every pair tested in colour order with the
// unrefined cost, a search near the limit, and a full fit per group. The
// driver settles many of these steps from bounds or earlier results; on
// random label maps of ramps, rings and noise both must agree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "colorfit/gradient/fitting.h"

using namespace shapewell;
using namespace shapewell::colorfit::gradient;
using shapewell::colorfit::GradientSettings;

namespace {

// Squared error of painting the samples in their mean colour, summed over the channels as sum of
// squares minus squared sum over n. For red values 0 and 10 that is 100 - 100 / 2 = 50, the same
// as 25 + 25. It is a total, so callers divide by the sample count themselves.
double flat_error_of(const std::vector<GradientSample>& samples) {
    std::array<uint64_t, 3> s{}, sq{};
    for (const GradientSample& p : samples) {
        const uint64_t c[3] = {p.color.r, p.color.g, p.color.b};
        for (int k = 0; k < 3; ++k) {
            s[k] += c[k];
            sq[k] += c[k] * c[k];
        }
    }
    if (samples.empty()) return 0.0;
    const double n = double(samples.size());
    double total = 0.0;
    for (int k = 0; k < 3; ++k) total += double(sq[k]) - double(s[k]) * double(s[k]) / n;
    return total;
}

uint64_t root_of(std::vector<uint64_t>& parent, uint64_t i) {
    uint64_t r = i;
    while (parent[r] != r) r = parent[r];
    // Second walk: points each node on the path straight at the root, so later lookups are short.
    // The root found does not change.
    while (parent[i] != r) {
        const uint64_t next = parent[i];
        parent[i] = r;
        i = next;
    }
    return r;
}

// Works in three steps: choose each region's pixels and cost, merge neighbouring regions whose
// joint fit is good enough, then fit each remaining group once and give the result to its members.
// After a merge, size, cost, list and eligibility are valid at the group's root only.
RegionGradients by_definition(const std::vector<uint32_t>& labels, uint64_t width, uint64_t height,
                              uint64_t region_count, const std::vector<uint8_t>& pixels,
                              const GradientSettings& st, uint32_t base) {
    RegionGradients out;
    out.assignments.resize(region_count);
    const std::vector<uint8_t> band = edge_band(labels, width, height, st.border_width);
    // Pixels are visited in index order, so both lists of a region come out ascending.
    std::vector<std::vector<uint64_t>> inner(region_count), edge(region_count);
    for (uint64_t i = 0; i < labels.size(); ++i)
        if (labels[i] != kNoLabel) (band[i] ? edge : inner)[labels[i]].push_back(i);
    std::vector<std::vector<uint64_t>> list(region_count);
    std::vector<uint8_t> eligible(region_count, 0);
    std::vector<double> size(region_count), cost(region_count, 0.0);
    std::vector<std::array<double, 3>> mean(region_count);
    // Thins long lists: 15999 pixels still use step 1, 16000 use step 2. That keeps a list below
    // 16000 samples.
    auto step_of = [](uint64_t len) { return std::max<uint64_t>(len / 8000, 1); };
    for (uint64_t r = 0; r < region_count; ++r) {
        list[r] = inner[r];
        // With fewer than 64 inner pixels the edge pixels are used too. Appending them breaks the
        // ascending order, hence the sort. Such a region is not eligible for a gradient on its
        // own, but can get one by merging with an eligible one.
        if (inner[r].size() < 64) {
            list[r].insert(list[r].end(), edge[r].begin(), edge[r].end());
            std::sort(list[r].begin(), list[r].end());
        } else {
            eligible[r] = 1;
        }
        size[r] = double(list[r].size());
        const auto samples = collect_samples(pixels, width, list[r], step_of(list[r].size()));
        // Cost per sample, using the refined search. A region without samples, such as a label
        // that never appears, keeps cost 0.
        if (!samples.empty()) cost[r] = fit_cost(samples, st.stops, true).cost / double(samples.size());
        std::array<double, 3> sum{};
        for (const GradientSample& p : samples) {
            sum[0] += p.color.r;
            sum[1] += p.color.g;
            sum[2] += p.color.b;
        }
        for (int k = 0; k < 3; ++k) mean[r][k] = sum[k] / double(std::max<size_t>(samples.size(), 1));
    }

    std::vector<uint64_t> parent(region_count);
    for (uint64_t i = 0; i < region_count; ++i) parent[i] = i;
    // Only the lowest bit switches merging on.
    if (st.merge_regions & 1u) {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (uint64_t y = 0; y < height; ++y)
            for (uint64_t x = 0; x < width; ++x) {
                const uint32_t a = labels[y * width + x];
                if (a == kNoLabel) continue;
                // Looks right and down, which meets each pair of touching pixels once. The largest
                // 64-bit value stands for "no neighbour" at the image edge.
                for (const uint64_t j : {x + 1 < width ? y * width + x + 1 : ~uint64_t{0},
                                         y + 1 < height ? (y + 1) * width + x : ~uint64_t{0}}) {
                    if (j == ~uint64_t{0}) continue;
                    const uint32_t b = labels[j];
                    // The smaller label goes first, so a border seen from either side gives the
                    // same pair and repeats can be removed.
                    if (b != kNoLabel && b != a) pairs.emplace_back(std::min(a, b), std::max(a, b));
                }
            }
        // Uses the means of the original regions. They are not updated after a merge, so the order
        // of the pairs is fixed before the loop starts.
        auto distance = [&](const std::pair<uint32_t, uint32_t>& p) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += (mean[p.first][k] - mean[p.second][k]) * (mean[p.first][k] - mean[p.second][k]);
            return d;
        };
        // Falling back to the pair itself on equal distances makes the order complete, and it
        // places repeats side by side, which std::unique needs.
        std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
            const double da = distance(a), db = distance(b);
            return da != db ? da < db : a < b;
        });
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const auto& [a, b] : pairs) {
            // Earlier merges may already have joined the two regions, so the work is done on their
            // roots.
            const uint64_t ra = root_of(parent, a), rb = root_of(parent, b);
            if (ra == rb) continue;
            const auto samples = collect_samples(pixels, width, list[ra], list[rb],
                                                 step_of(list[ra].size() + list[rb].size()));
            if (samples.empty()) continue;
            const double n = double(samples.size());
            const FitCost plain = fit_cost(samples, st.stops, false);
            double joint = plain.cost / n;
            // The pixel-weighted mean of both costs, plus 5 percent and 1. Sizes 100 and 300 with
            // costs 2 and 4 give 3.5, so the limit is 3.5 * 1.05 + 1 = 4.675.
            const double limit =
                (size[ra] * cost[ra] + size[rb] * cost[rb]) / std::max(size[ra] + size[rb], 1.0) * 1.05 + 1.0;
            // The search is worth its price only for a radial fit that just misses the limit. With
            // a limit of 4.675, a joint cost of 6 is searched again, while 10 is above 9.35 and
            // stays rejected.
            if (plain.is_radial && limit < joint && joint <= 2 * limit)
                joint = fit_cost(samples, st.stops, true).cost / n;
            const double variance = flat_error_of(samples) / n;
            // The joint fit must also explain at least 85 percent of the colour variance: with a
            // variance of 40, a joint cost of 4 passes with 0.9 and 8 fails with 0.8. Two regions
            // of one identical flat colour have no variance and are not merged. Writing the test
            // as a negation rejects NaN as well.
            if (!(variance > 0 && joint <= limit && 1.0 - joint / variance >= 0.85)) continue;
            parent[rb] = ra;
            size[ra] += size[rb];
            // One eligible member is enough to make the whole group eligible.
            eligible[ra] |= eligible[rb];
            // Appended without sorting, so the list order records the merge history, and that
            // order affects which pixels a step above 1 picks. The emptied list is not read again,
            // since rb is no longer a root.
            list[ra].insert(list[ra].end(), list[rb].begin(), list[rb].end());
            list[rb].clear();
            // Later merges of this group are measured against the joint cost, not against the
            // costs of its parts.
            cost[ra] = joint;
        }
    }

    // Per root: -1 is undecided, -2 is rejected, and anything from 0 up is the final gradient
    // index with base included.
    std::vector<int64_t> decision(region_count, -1);
    const double strength_min = st.threshold / 100.0;
    const double image_pixels = double(std::max<uint64_t>(width * height, 1));
    for (uint64_t r = 0; r < region_count; ++r) {
        const uint64_t g = root_of(parent, r);
        if (decision[g] == -1) {
            // Set before fitting, so a rejected group is not fitted again for its next member.
            // Groups are decided at their lowest-numbered region, which fixes the order of the
            // gradients.
            decision[g] = -2;
            std::optional<GradientFit> fit;
            // The final fit takes each list at step 1, unlike the thinned samples used for the
            // merge decisions.
            if (eligible[g]) fit = fit_gradient(collect_samples(pixels, width, list[g], 1), st.stops, true);
            // The total is checked first because it is the divisor. The fit must remove at least a
            // quarter of the flat error. The strength spreads the removed error over three
            // channels and the whole image: with threshold 50 and 1000 pixels, the removed error
            // must reach 0.5 * 0.5 * 3000 = 750.
            if (fit && fit->total >= 1e-9 && 1.0 - fit->error / fit->total >= 0.25 &&
                (strength_min <= 0 ||
                 std::sqrt(std::max(fit->total - fit->error, 0.0) / (3.0 * image_pixels)) >= strength_min)) {
                decision[g] = int64_t(base) + int64_t(out.gradients.size());
                out.gradients.push_back(fit->gradient);
            }
        }
        if (decision[g] >= 0) {
            // Decisions include base, but the local list starts at 0, so base is taken off again.
            const Gradient& gr = out.gradients[uint64_t(decision[g]) - base];
            std::array<double, 3> sum{};
            for (const GradientStop& s : gr.stops) {
                sum[0] += s.color.r;
                sum[1] += s.color.g;
                sum[2] += s.color.b;
            }
            // The fallback channel is the mean over the stops, rounded half up: 255 and 0 give
            // 127.5 and so 128.
            auto channel = [&](double v) {
                return uint8_t(std::min(std::round(v / double(gr.stops.size())), 255.0));
            };
            out.assignments[r] = GradientAssignment{
                uint32_t(decision[g]), Rgba{channel(sum[0]), channel(sum[1]), channel(sum[2]), 255}};
        }
    }
    return out;
}

struct Random {
    uint64_t state;
    // Returns the top 31 bits of the state, because the low bits of such a generator repeat after
    // short periods.
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    // Divides by 2^31, one more than the largest value of next(), so the result stays below 1.
    double unit() { return double(next()) / 2147483648.0; }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// A random scene: regions from nearest seeds (some left unlabelled), each
// region painted by one of a few shared colour fields (ramps, rings, flat)
// so that neighbours on the same field can merge, plus noise of a random
// strength so that costs land on both sides of the merge limits.
struct Scene {
    uint64_t width = 0, height = 0, regions = 0;
    std::vector<uint32_t> labels;
    std::vector<uint8_t> pixels;
};

Scene random_scene(Random& rnd) {
    Scene s;
    // About one scene in twelve has at least 150 * 110 = 16500 pixels, so a region covering most
    // of it can reach a sampling step of 2.
    const bool big = rnd.below(12) == 0;
    s.width = uint64_t(big ? 150 + rnd.below(40) : 24 + rnd.below(60));
    s.height = uint64_t(big ? 110 + rnd.below(20) : 16 + rnd.below(50));
    const int seeds = 1 + rnd.below(big ? 5 : 14);
    std::vector<std::array<double, 2>> at(static_cast<uint64_t>(seeds));
    for (auto& p : at) p = {rnd.unit() * double(s.width), rnd.unit() * double(s.height)};
    s.regions = uint64_t(seeds) + uint64_t(rnd.below(3));  // some regions never appear

    struct Field {
        int kind;  // 0 flat, 1 linear, 2 radial, 3 rings
        double cx, cy, dx, dy, base[3], slope[3];
    };
    std::vector<Field> fields(static_cast<uint64_t>(1 + rnd.below(3)));
    for (Field& f : fields) {
        f.kind = rnd.below(4);
        f.cx = rnd.unit() * double(s.width);
        f.cy = rnd.unit() * double(s.height);
        const double angle = rnd.unit() * 6.283;
        f.dx = std::cos(angle);
        f.dy = std::sin(angle);
        for (int k = 0; k < 3; ++k) {
            f.base[k] = rnd.unit() * 255;
            f.slope[k] = (rnd.unit() - 0.5) * 12;
        }
    }
    std::vector<int> field_of(static_cast<uint64_t>(seeds));
    std::vector<std::array<double, 3>> shift(static_cast<uint64_t>(seeds));
    std::vector<double> noise(static_cast<uint64_t>(seeds));
    for (int i = 0; i < seeds; ++i) {
        field_of[uint64_t(i)] = rnd.below(int(fields.size()));
        // About a third of the channels are moved by up to 20 levels, so neighbours on the same
        // field do not always match.
        for (double& v : shift[uint64_t(i)]) v = rnd.below(3) == 0 ? (rnd.unit() - 0.5) * 40 : 0.0;
        const int level = rnd.below(4);
        noise[uint64_t(i)] = level == 0 ? 0.0 : (level == 1 ? 3.0 : (level == 2 ? 12.0 : 40.0)) * rnd.unit();
    }
    const bool holes = rnd.below(4) == 0, clear = rnd.below(5) == 0;
    s.labels.resize(s.width * s.height);
    for (uint64_t y = 0; y < s.height; ++y)
        for (uint64_t x = 0; x < s.width; ++x) {
            uint32_t best = 0;
            double bd = 1e300;
            for (int i = 0; i < seeds; ++i) {
                const double d = std::hypot(double(x) - at[uint64_t(i)][0], double(y) - at[uint64_t(i)][1]);
                // The strict comparison gives a point at equal distance to the earlier seed.
                if (d < bd) {
                    bd = d;
                    best = uint32_t(i);
                }
            }
            // Renumber so that region order differs from seed order.
            uint32_t label = uint32_t((best * 7 + 3) % uint32_t(s.regions));
            if (holes && rnd.below(50) == 0) label = kNoLabel;
            s.labels[y * s.width + x] = label;
            // Looked up by seed, not by label, since the label may have been renumbered or
            // removed.
            const Field& f = fields[uint64_t(field_of[best])];
            const double rx = double(x) - f.cx, ry = double(y) - f.cy;
            // Stays 0 for a flat field, which leaves just the base colour, the shift and the
            // noise.
            double t = 0;
            if (f.kind == 1) t = rx * f.dx + ry * f.dy;
            if (f.kind == 2) t = std::hypot(rx, ry);
            if (f.kind == 3) t = 20 * std::sin(std::hypot(rx, ry) / 3);
            uint8_t c[4];
            for (int k = 0; k < 3; ++k) {
                const double v = f.base[k] + f.slope[k] * t + shift[best][uint64_t(k)] +
                                 (rnd.unit() - 0.5) * 2 * noise[best];
                // Steep ramps run far outside the byte range, so values are clamped before the
                // cast.
                c[k] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
            // In about one scene in five, roughly a sixth of the pixels get an alpha below 128,
            // the bound under which the list sampling test expects a pixel to be skipped.
            c[3] = clear && rnd.below(6) == 0 ? uint8_t(rnd.below(128)) : uint8_t(255);
            s.pixels.insert(s.pixels.end(), c, c + 4);
        }
    return s;
}

void expect_same(const RegionGradients& got, const RegionGradients& want) {
    // Has to be an assertion that stops the function, as the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(got.gradients.size(), want.gradients.size());
    for (size_t i = 0; i < want.gradients.size(); ++i) EXPECT_EQ(got.gradients[i], want.gradients[i]) << i;
    ASSERT_EQ(got.assignments.size(), want.assignments.size());
    for (size_t i = 0; i < want.assignments.size(); ++i) {
        ASSERT_EQ(got.assignments[i].has_value(), want.assignments[i].has_value()) << "region " << i;
        // Past the check above both sides are empty here, so there is nothing to dereference.
        if (!want.assignments[i]) continue;
        EXPECT_EQ(got.assignments[i]->index, want.assignments[i]->index) << "region " << i;
        EXPECT_EQ(got.assignments[i]->fallback, want.assignments[i]->fallback) << "region " << i;
    }
}

// The driver over 32-bit labels and over the same labels in 16 bits, both
// held to the definition.
void expect_definition(const Scene& s, const GradientSettings& st, uint32_t base) {
    const RegionGradients want = by_definition(s.labels, s.width, s.height, s.regions, s.pixels, st, base);
    {
        // The inner block ends this trace before the 16-bit run, so a failure names the right
        // label width.
        SCOPED_TRACE("32-bit labels");
        expect_same(fit_region_gradients(s.labels, s.width, s.height, s.regions, s.pixels, st, base), want);
    }
    // The "no label" mark has its own 16-bit value and is translated separately. The scenes here
    // have at most 16 regions, so the other labels fit.
    std::vector<uint16_t> narrow(s.labels.size());
    for (size_t i = 0; i < narrow.size(); ++i)
        narrow[i] = s.labels[i] == kNoLabel ? kNoLabel16 : uint16_t(s.labels[i]);
    SCOPED_TRACE("16-bit labels");
    expect_same(fit_region_gradients16(narrow, s.width, s.height, s.regions, s.pixels, st, base), want);
}

}  // namespace

TEST(GradientDriver, MatchesThePlainDefinitionOnRandomScenes) {
    Random rnd{12345};
    for (int trial = 0; trial < 300; ++trial) {
        const Scene s = random_scene(rnd);
        GradientSettings st;
        // Listing 8 three times draws it in three of seven trials on average.
        const uint64_t stops[] = {2, 3, 4, 8, 8, 8, 16};
        st.stops = stops[rnd.below(7)];
        st.threshold = rnd.below(4) == 0 ? 50 : 0;
        st.border_width = uint8_t(rnd.below(3) == 0 ? rnd.below(4) : 1);
        st.merge_regions = rnd.below(6) == 0 ? 0 : 1;
        // A base above 0 checks that the indices handed out are shifted while the gradient list
        // still starts at its own beginning.
        const uint32_t base = uint32_t(rnd.below(3));
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << s.width << "x" << s.height << ", "
                                        << s.regions << " regions, stops " << st.stops);
        expect_definition(s, st, base);
    }
}

// Rows and columns of one or two pixels, widths on both sides of 64 (the
// border scan takes rows 64 pixels at a time) and stripes one pixel wide,
// where every pixel lies on a border: labels in short runs and blobs.
TEST(GradientDriver, MatchesThePlainDefinitionOnThinAndOddSizes) {
    Random rnd{777};
    const std::pair<uint64_t, uint64_t> sizes[] = {{1, 1},  {1, 300}, {90, 1},  {2, 2},   {2, 80},  {63, 3},
                                                   {64, 4}, {65, 5},  {127, 2}, {129, 6}, {200, 1}, {3, 200}};
    for (const auto& [w, h] : sizes) {
        for (int trial = 0; trial < 6; ++trial) {
            Scene s;
            s.width = w;
            s.height = h;
            s.regions = 2 + uint64_t(rnd.below(5));
            const int run = trial % 3 == 0 ? 1 : 1 + rnd.below(40);  // run 1: stripes, every pixel a border
            s.labels.resize(w * h);
            for (uint64_t i = 0; i < w * h; ++i) {
                // With a run of 3 and 2 regions the labels go 0 0 0 1 1 1 0 0 0, carrying on
                // across row ends.
                uint32_t label = uint32_t((i / uint64_t(run)) % s.regions);
                if (i >= w && rnd.below(3) == 0) label = s.labels[i - w];  // blobs across rows
                if (trial % 2 == 1 && rnd.below(30) == 0) label = kNoLabel;
                s.labels[i] = label;
                // One ramp over the whole image, a flat blue per label.
                const int t = int(200 * (i % w + i / w) / (w + h));
                // Blue is 40 levels per label, so label 3 gets 120. The ramp is common to all
                // regions, which leaves this step as the main difference between neighbours. About
                // one pixel in twenty is fully transparent.
                s.pixels.insert(s.pixels.end(),
                                {uint8_t(t), uint8_t(t / 2 + rnd.below(4)), uint8_t(label * 40 % 256),
                                 uint8_t(rnd.below(20) == 0 ? 0 : 255)});
            }
            GradientSettings st;
            st.stops = 4;
            st.threshold = 0;
            // Trial 2 has a border width of 0, trial 3 a width of 2, and the other four use 1.
            st.border_width = uint8_t(trial % 4 == 3 ? 2 : (trial % 4 == 2 ? 0 : 1));
            st.merge_regions = 1;
            SCOPED_TRACE(testing::Message() << w << "x" << h << ", trial " << trial << ", run " << run);
            expect_definition(s, st, 0);
        }
    }
}

// Pairs in the merge order are held to a plain sort by (distance, pair)
// after removing repeats: means from a few values make equal distances
// common, neighbours one step apart in the last bit and values far apart
// reach every bit of the distances, indices past 16 bits every bit of the pairs.
TEST(GradientDriver, PairOrderIsBySortedDistanceThenPair) {
    Random rnd{99};
    for (int trial = 0; trial < 40; ++trial) {
        // Every fourth trial has just three regions, which makes repeated pairs very common; odd
        // trials draw up to 200000, beyond what 16 bits hold.
        const uint32_t regions = trial % 4 == 0 ? 3 : uint32_t(1 + rnd.below(trial % 2 ? 200000 : 60));
        const double levels[] = {0.0, 1.0, 1.5, 255.0, 1e-300, 7e5, std::nextafter(1.0, 2.0), 12.25};
        std::vector<std::array<double, 3>> mean(regions);
        for (auto& m : mean)
            for (double& v : m) v = rnd.below(5) == 0 ? rnd.unit() * 300 : levels[rnd.below(8)];
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        // Trial 0 has no pairs at all, so the empty list is covered, and trial 1 draws a single
        // one.
        const int count = trial < 2 ? trial : rnd.below(trial % 3 ? 4000 : 30);
        for (int i = 0; i < count; ++i) {
            const uint32_t a = uint32_t(rnd.next() % regions), b = uint32_t(rnd.next() % regions);
            pairs.emplace_back(std::min(a, b), std::max(a, b));
            // Adds a copy of a randomly chosen earlier pair, so repeats occur even among many
            // regions.
            if (rnd.below(3) == 0) pairs.push_back(pairs[uint64_t(rnd.below(int(pairs.size())))]);
        }
        auto distance = [&](const std::pair<uint32_t, uint32_t>& p) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += (mean[p.first][k] - mean[p.second][k]) * (mean[p.first][k] - mean[p.second][k]);
            return d;
        };
        std::vector<std::pair<uint32_t, uint32_t>> want = pairs;
        // Sorted by pair first so that equal pairs meet and can be removed; the second sort then
        // sets the final order. No two remaining pairs compare equal, so the instability of
        // std::sort cannot show.
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        std::sort(want.begin(), want.end(), [&](const auto& a, const auto& b) {
            const double da = distance(a), db = distance(b);
            return da != db ? da < db : a < b;
        });
        order_pairs(pairs, mean);
        EXPECT_EQ(pairs, want) << "trial " << trial;
    }
}

// The step-1 sampling of 32-bit lists held to the plain quotient and
// remainder on widths up to 2^32 - 1 (the rows eight at a time split the
// inverse in halves), indices at the ends of the range and around row
// starts, lists of every length around the groups of eight, alphas on both
// sides of 128, and a start past slot 0.
TEST(GradientDriver, IndexedListSamplesMatchThePlainRule) {
    Random rnd{4242};
    const uint64_t widths[] = {
        1, 2, 3, 7, 64, 4092, 65535, 65536, 1000003, (uint64_t{1} << 31) + 1, 4294967295u,
    };
    for (const uint64_t w : widths) {
        for (int trial = 0; trial < 60; ++trial) {
            // The first twenty trials take the lengths 0 to 19 in turn, covering the empty list
            // and every remainder of eight.
            const uint64_t n = trial < 20 ? uint64_t(trial) : uint64_t(rnd.below(90));
            std::vector<IndexedPixel> list(n);
            for (IndexedPixel& e : list) {
                const int kind = rnd.below(4);
                // next() yields 31 bits, so a second draw supplies the top bit and the index can
                // span all 32.
                uint64_t i = rnd.next() | uint64_t(rnd.next() & 1) << 31;
                if (kind == 1) i = 4294967295u - uint64_t(rnd.below(3));  // the top of the range
                if (kind >= 2) {                                          // next to a row start
                    const uint64_t row = w > 1 ? rnd.next() % (4294967295u / w) : rnd.next();
                    // Gives the last pixel of the row before, or the first or second of this row:
                    // for width 64 and row 2 these are 127, 128 and 129. Row 0 has no row before
                    // it, so nothing is subtracted and the value cannot wrap below 0.
                    i = std::min<uint64_t>(row * w + uint64_t(rnd.below(3)) - (row > 0 ? 1 : 0), 4294967295u);
                }
                e.index = uint32_t(i);
                e.r = uint8_t(rnd.next());
                e.g = uint8_t(rnd.next());
                e.b = uint8_t(rnd.next());
                const uint8_t alphas[] = {0, 127, 128, 255, uint8_t(rnd.next())};
                // Every third trial is fully opaque; the others mix in values just below and at
                // the limit of 128.
                e.a = trial % 3 == 0 ? 255 : alphas[rnd.below(5)];
            }
            const uint64_t start = uint64_t(rnd.below(3));
            // Filled with -1, which no coordinate can be, so a slot that was left unwritten fails
            // the comparison.
            std::vector<double> x(start + n, -1), y(start + n, -1);
            std::vector<uint8_t> r(start + n), g(start + n), b(start + n);
            const SampleFitter::Slots out{x.data(), y.data(), r.data(), g.data(), b.data()};
            const uint64_t used = take_indexed(list, w, out, start);
            uint64_t k = start;
            // Kept pixels fill the slots without gaps, in list order, so k moves on only for an
            // alpha of 128 or more. For width 7, index 16 must give x = 2 and y = 2.
            for (const IndexedPixel& e : list) {
                if (e.a < 128) continue;
                ASSERT_LT(k, used) << w << " trial " << trial;
                EXPECT_EQ(x[k], double(e.index % w)) << w << " index " << e.index;
                EXPECT_EQ(y[k], double(e.index / w)) << w << " index " << e.index;
                EXPECT_EQ((std::array<uint8_t, 3>{r[k], g[k], b[k]}),
                          (std::array<uint8_t, 3>{e.r, e.g, e.b}));
                ++k;
            }
            // The returned value is the position after the last filled slot, start included, not
            // the number of samples taken.
            EXPECT_EQ(used, k) << w << " trial " << trial;
        }
    }
}
