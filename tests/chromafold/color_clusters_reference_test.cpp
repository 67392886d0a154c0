// The clustering job against a plain, slow transcription of its rules (one
// vector of pixels per cluster, every group scanning every cluster; the
// pixel stage's is plain::pixel_stage), on many small random images and
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "chromafold/color_clusters/builder.h"
#include "chromafold/color_clusters/pixel_rule.h"
#include "chromafold/color_clusters/runner.h"

namespace chromafold::color_clusters {
namespace {

// The slots of the pixel stage's plain rule, and the groups' output.
struct Reference : plain::Slots {
    std::vector<uint32_t> output;
};

using plain::merge;

Reference pixel_stage(const image::format::Rgba8Image& im, const Builder& s) {
    return Reference{plain::pixel_stage(im, s), {}};
}

Reference reference(const image::format::Rgba8Image& im, const Builder& s) {
    const uint64_t w = im.width, h = im.height;
    const uint32_t key = color::pack(s.key_color);
    Reference r = pixel_stage(im, s);
    std::vector<std::pair<uint64_t, uint64_t>> groups;
    for (Cluster& c : r.clusters) {
        c.residue = c.sum;
        const uint64_t a = c.indices.size();
        if (a == 0) continue;
        auto it = std::lower_bound(groups.begin(), groups.end(), std::make_pair(a, uint64_t{0}));
        if (it != groups.end() && it->first == a)
            ++it->second;
        else
            groups.insert(it, {a, 1});
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].second == 0) continue;
        const uint64_t area = groups[g].first;
        const size_t count = r.clusters.size();
        for (uint32_t k = 0; k < count; ++k) {
            if (r.clusters[k].indices.size() != area) continue;
            std::vector<uint32_t> cands;
            for (uint32_t j : cluster::neighbours(r.clusters[k].indices, r.ci, w, h))
                if (r.clusters[j].sum.count != 0) cands.push_back(j);
            if (cands.empty()) {
                if (g + 1 == groups.size() || key != 0) r.output.push_back(k);
                continue;
            }
            std::vector<cluster::Candidate> picks;
            for (uint32_t j : cands) picks.push_back({j, r.clusters[j].sum.mean()});
            const cluster::Target t = cluster::pick_target(r.clusters[k].sum.mean(), picks);
            const bool promote = s.min_area < area && area < s.max_area &&
                                 (s.min_area == 0 || area > cluster::perimeter(r.clusters[k], w)) &&
                                 t.difference > s.layer_difference;
            const uint64_t old_area = r.clusters[t.index].indices.size();
            for (auto& gr : groups)
                if (gr.first == old_area) --gr.second;
            if (promote) {
                r.output.push_back(k);
                const Cluster saved = r.clusters[k];
                merge(r, k, t.index);
                r.clusters[k].indices = saved.indices;
                r.clusters[k].sum = saved.sum;
                r.clusters[k].rect = saved.rect;
                if (cands.size() <= s.hole_neighbour_limit) {
                    auto& holes = r.clusters[t.index].holes;
                    holes.insert(holes.end(), saved.indices.begin(), saved.indices.end());
                }
            } else {
                r.clusters[t.index].residue.add(r.clusters[k].residue);
                merge(r, k, t.index);
            }
            const uint64_t a = r.clusters[t.index].indices.size();
            auto it = std::lower_bound(groups.begin(), groups.end(), std::make_pair(a, uint64_t{0}));
            if (it != groups.end() && it->first == a)
                ++it->second;
            else
                groups.insert(it, {a, 1});
        }
    }
    std::erase_if(r.output, [&](uint32_t k) { return r.clusters[k].sum.count == 0; });
    return r;
}

// Blobs: each pixel copies its upper neighbour 4 times in 10, else its left
// one up to a roll of `left_below`, else takes pick(); the pixels in `im`.
template <class Pick>
std::vector<color::Rgba8> blobs(std::mt19937& rng, image::format::Rgba8Image& im, uint32_t left_below,
                                Pick&& pick) {
    std::vector<color::Rgba8> px(im.width * im.height);
    for (uint64_t i = 0; i < px.size(); ++i) {
        const uint64_t x = i % im.width, y = i / im.width;
        const uint32_t roll = rng() % 10;
        if (roll < 4 && y > 0)
            px[i] = px[i - im.width];
        else if (roll < left_below && x > 0)
            px[i] = px[i - 1];
        else
            px[i] = pick();
    }
    for (const auto& c : px) im.pixels.insert(im.pixels.end(), {c.r, c.g, c.b, c.a});
    return px;
}

// Hands the image to the builder: as it is, or with `in_place` as a view of
// `raw`, whose see-through pixels read as the key colour.
void feed(Builder& b, const image::format::Rgba8Image& im, const image::format::Rgba8Image& raw,
          bool in_place) {
    if (in_place) {
        b.from_view(raw.pixels, raw.width, raw.height);
        b.key_alpha_below = 128;
    } else {
        b.from(im);
    }
}

// Every slot, its chain in order and its sums, and every pixel's index, as
// the rules' pixel stage leaves them.
void expect_pixel_stage(const Runner& r, const Reference& want) {
    ASSERT_EQ(r.cluster_indices(), want.ci);
    ASSERT_EQ(r.cluster_count(), want.clusters.size());
    for (uint32_t k = 0; k < want.clusters.size(); ++k) {
        const Cluster g = r.cluster(k);
        EXPECT_EQ(g.indices, want.clusters[k].indices) << k;
        EXPECT_EQ(g.sum, want.clusters[k].sum) << k;
    }
}

const std::vector<color::Rgba8> kRandomPalette{{10, 10, 10, 255},  {12, 11, 10, 255},  {200, 30, 30, 255},
                                               {204, 28, 33, 255}, {30, 200, 30, 255}, {250, 250, 250, 255},
                                               {255, 0, 0, 255},   {90, 90, 200, 128}};

void check_random_images(uint32_t seed, int rounds, uint64_t max_width, uint64_t max_height,
                         uint64_t listed_area, const std::vector<color::Rgba8>& palette = kRandomPalette) {
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        image::format::Rgba8Image im;
        im.width = 1 + rng() % max_width;
        im.height = 1 + rng() % max_height;
        const size_t colours = 2 + rng() % (palette.size() - 1);
        blobs(rng, im, 7, [&] { return palette[rng() % colours]; });

        Builder b;
        b.max_area = im.width * im.height;
        b.is_same_color_a = static_cast<int32_t>(rng() % 4);
        b.same_color_tolerance = 1;
        b.min_area = rng() % 4;
        const int32_t diffs[] = {0, 5, 30, 200, 800};
        b.layer_difference = diffs[rng() % 5];
        b.hole_neighbour_limit = rng() % 3;
        b.batch_size = 1 + rng() % 40;
        if (rng() % 3 == 0) b.key_color = {255, 0, 0, 255};
        b.diagonal = b.layer_difference == 0;
        // Some keyed rounds read the pixels in place, with see-through
        // pixels standing for the key colour the reference sees painted.
        image::format::Rgba8Image raw = im;
        const bool in_place = rng() % 2 == 0;
        if (b.key_color.a != 0 && in_place)
            for (uint64_t i = 0; i < im.width * im.height; ++i)
                if (rng() % 5 == 0) {
                    const color::Rgba8 k = b.key_color;
                    raw.pixels[i * 4 + 3] = static_cast<uint8_t>(rng() % 128);
                    im.pixels[i * 4] = k.r;
                    im.pixels[i * 4 + 1] = k.g;
                    im.pixels[i * 4 + 2] = k.b;
                    im.pixels[i * 4 + 3] = k.a;
                }
        const Reference want = reference(im, b);
        feed(b, im, raw, in_place);

        Runner r = builder::start(std::move(b));
        r.set_listed_area(listed_area);
        while (r.stage() != 3) r.tick();
        const ClusterContainer got = std::move(r).result();

        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(got.output(), want.output);
        ASSERT_EQ(got.cluster_indices(), want.ci);
        for (uint32_t k : want.output) {
            const Cluster g = got.cluster(k);
            const Cluster& e = want.clusters[k];
            EXPECT_EQ(g.indices, e.indices) << k;
            EXPECT_EQ(g.holes, e.holes) << k;
            EXPECT_EQ(g.rect, e.rect) << k;
            EXPECT_EQ(g.sum, e.sum) << k;
            EXPECT_EQ(g.residue, e.residue) << k;
            EXPECT_EQ(got.residue(k), e.residue) << k;
            Rect rect;
            EXPECT_EQ(got.mask(k, rect), cluster::to_binary_image(e, im.width, false)) << k;
            EXPECT_EQ(rect, e.rect) << k;
        }
    }
}

// Key pixels mostly, in long stretches under each other, with near-key
// colours (which join slot 0) and runs of other colours between them, and
// batches that end anywhere in a row: every slot, its chain in order and
// its sums, as the pixel stage leaves them.
TEST(ColorClustersPixelStage, KeyStretchesMatchTheRules) {
    std::mt19937 rng(31337);
    // The second colour is near the key and the third near the second but
    // not the key, so the colour of slot 0's pixels matters next to them.
    const std::vector<color::Rgba8> palette{{255, 0, 0, 255},   {254, 1, 0, 255},   {253, 2, 0, 255},
                                            {200, 30, 30, 255}, {30, 200, 30, 255}, {32, 198, 31, 255}};
    for (int round = 0; round < 400; ++round) {
        image::format::Rgba8Image im;
        im.width = 1 + rng() % 40;
        im.height = 1 + rng() % 24;
        const uint64_t n = im.width * im.height;
        const std::vector<color::Rgba8> px =
            blobs(rng, im, 8, [&] { return rng() % 2 == 0 ? palette[0] : palette[rng() % palette.size()]; });

        Builder b;
        b.max_area = n;
        b.is_same_color_a = rng() % 3 == 0 ? 1 : 0;
        b.batch_size = rng() % 4 == 0 ? n : 1 + rng() % 50;
        b.key_color = palette[0];
        b.diagonal = rng() % 2 == 0;
        // Half the rounds read see-through pixels as the key colour.
        image::format::Rgba8Image raw = im;
        const bool in_place = rng() % 2 == 0;
        if (in_place)
            for (uint64_t i = 0; i < n; ++i)
                if (px[i] == palette[0] && rng() % 3 != 0)
                    raw.pixels[i * 4 + 3] = static_cast<uint8_t>(rng() % 128);
        const Reference want = pixel_stage(im, b);
        feed(b, im, raw, in_place);
        Runner r = builder::start(std::move(b));
        while (r.stage() == 1) r.tick();

        SCOPED_TRACE("round " + std::to_string(round));
        expect_pixel_stage(r, want);
        if (HasFatalFailure()) return;
    }
}

// Kept lists from every area, from a few pixels, and from the usual area.
class ColorClustersListed : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ColorClustersListed, RandomImagesMatchTheRules) {
    check_random_images(12345, 200, 14, 12, GetParam());
}

// Big enough for clusters to grow past the usual listed area, and for lists
// to be spliced many times over with inner pixels skipped.
TEST_P(ColorClustersListed, LargerRandomImagesMatchTheRules) {
    check_random_images(777, 12, 160, 120, GetParam());
}

// Colours that read as the key colour join the key pixels next to them: the
// slot of index 0 then holds pixels that share their index with the key
// pixels, which are no part of it (its perimeter counts them outside).
TEST_P(ColorClustersListed, NearKeyColoursMatchTheRules) {
    const std::vector<color::Rgba8> palette{{255, 0, 0, 255},   {254, 1, 0, 255},   {255, 1, 1, 255},
                                            {200, 30, 30, 255}, {30, 200, 30, 255}, {250, 250, 250, 255}};
    check_random_images(99, 60, 80, 60, GetParam(), palette);
}

INSTANTIATE_TEST_SUITE_P(ListedArea, ColorClustersListed, ::testing::Values(1u, 3u, 16u));

// Colours a few steps apart, near both ends of the channel range and in the
// middle, under tolerances other than 1 (none, wider, and wider than any
// channel difference).
TEST(ColorClustersTolerance, NearColoursMatchTheRules) {
    std::mt19937 rng(4242);
    for (const uint32_t tolerance : {0u, 2u, 3u, 255u, 1000u}) {
        for (int round = 0; round < 24; ++round) {
            image::format::Rgba8Image im;
            im.width = 1 + rng() % 20;
            im.height = 1 + rng() % 16;
            const uint32_t base = std::array<uint32_t, 3>{0, 120, 246}[rng() % 3];
            for (uint64_t i = 0; i < im.width * im.height; ++i) {
                const uint64_t x = i % im.width;
                // Runs along rows, so clusters grow beyond single pixels.
                if (x > 0 && rng() % 3 != 0) {
                    im.pixels.insert(im.pixels.end(), im.pixels.end() - 4, im.pixels.end());
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch) im.pixels.push_back(static_cast<uint8_t>(base + rng() % 10));
                im.pixels.push_back(255);
            }
            Builder b;
            b.max_area = im.width * im.height;
            b.is_same_color_a = static_cast<int32_t>(rng() % 3);
            b.same_color_tolerance = tolerance;
            b.min_area = rng() % 4;
            b.layer_difference = std::array<int32_t, 3>{0, 3, 30}[rng() % 3];
            b.batch_size = 1 + rng() % 40;
            b.diagonal = b.layer_difference == 0;
            const Reference want = reference(im, b);
            b.from(im);
            Runner r = builder::start(std::move(b));
            while (r.stage() != 3) r.tick();
            const ClusterContainer got = std::move(r).result();

            SCOPED_TRACE("tolerance " + std::to_string(tolerance) + " round " + std::to_string(round));
            ASSERT_EQ(got.output(), want.output);
            ASSERT_EQ(got.cluster_indices(), want.ci);
        }
    }
}

// Shapes with islands of other colours inside, promoted as their holes, and
// area thresholds near the shapes' perimeters: whether a shape becomes a
// layer then hangs on the pixels counted round its holes.
TEST_P(ColorClustersListed, ShapesWithHolesMatchTheRules) {
    std::mt19937 rng(2024);
    const std::array<color::Rgba8, 4> colours{
        {{250, 250, 250, 255}, {20, 90, 200, 255}, {200, 40, 40, 255}, {30, 160, 60, 255}}};
    for (int round = 0; round < 150; ++round) {
        const uint64_t w = 8 + rng() % 40, h = 8 + rng() % 30;
        std::vector<uint8_t> paint(w * h, 0);
        auto fill = [&](uint64_t x0, uint64_t y0, uint64_t fw, uint64_t fh, uint8_t c) {
            for (uint64_t y = y0; y < std::min(h, y0 + fh); ++y)
                for (uint64_t x = x0; x < std::min(w, x0 + fw); ++x) paint[y * w + x] = c;
        };
        // Shapes of one to four pixels' width round islands of one to three.
        for (int shape = 0, shapes = 1 + static_cast<int>(rng() % 4); shape < shapes; ++shape) {
            const uint64_t iw = 1 + rng() % 3, ih = 1 + rng() % 3, t = 1 + rng() % 4;
            const uint64_t x0 = rng() % w, y0 = rng() % h;
            fill(x0, y0, iw + 2 * t + rng() % 3, ih + 2 * t + rng() % 3, static_cast<uint8_t>(1 + rng() % 2));
            for (int island = 0, islands = 1 + static_cast<int>(rng() % 2); island < islands; ++island)
                fill(x0 + t + rng() % 2, y0 + t + rng() % 2, iw, ih,
                     static_cast<uint8_t>(3 - island % 2 * 2));
        }
        image::format::Rgba8Image im;
        im.width = w;
        im.height = h;
        for (uint8_t c : paint) {
            const color::Rgba8 v = colours[c];
            im.pixels.insert(im.pixels.end(), {v.r, v.g, v.b, v.a});
        }
        Builder b;
        b.max_area = w * h;
        b.is_same_color_a = 0;
        b.min_area = 1 + rng() % 12;
        b.layer_difference = std::array<int32_t, 2>{5, 60}[rng() % 2];
        b.hole_neighbour_limit = 1 + rng() % 3;
        b.batch_size = 1 + rng() % 40;
        const Reference want = reference(im, b);
        b.from(im);
        Runner r = builder::start(std::move(b));
        r.set_listed_area(GetParam());
        while (r.stage() != 3) r.tick();
        const ClusterContainer got = std::move(r).result();

        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(got.output(), want.output);
        ASSERT_EQ(got.cluster_indices(), want.ci);
        for (uint32_t k : want.output) EXPECT_EQ(got.residue(k), want.clusters[k].residue) << k;
    }
}

// With diagonal joins, a pixel can join its upper-left cluster just after
// the merge above emptied it; when that merge also freed the slot for the
// next new cluster, the pixel must keep it rather than be dropped from
// every cluster once the slot is reused. Grey levels 0..5, 5 the key.
TEST(ColorClustersPixelStage, NoPixelIsDroppedAfterAFreeingMerge) {
    auto check = [](uint64_t w, uint64_t h, const std::vector<uint8_t>& v, bool keyed) {
        image::format::Rgba8Image im;
        im.width = w;
        im.height = h;
        for (uint8_t g : v) im.pixels.insert(im.pixels.end(), {g, g, g, 255});
        Builder b;
        b.max_area = w * h;
        b.batch_size = 1 + (w * h) / 3;  // batches that end inside rows
        b.diagonal = true;
        if (keyed) b.key_color = {5, 5, 5, 255};
        const Reference want = pixel_stage(im, b);
        b.from(im);
        Runner r = builder::start(std::move(b));
        while (r.stage() == 1) r.tick();
        ASSERT_NO_FATAL_FAILURE(expect_pixel_stage(r, want));
        for (uint64_t p = 0; p < w * h; ++p) {
            if (keyed && v[p] == 5) continue;
            const Cluster g = r.cluster(r.cluster_indices()[p]);
            ASSERT_NE(std::find(g.indices.begin(), g.indices.end(), p), g.indices.end()) << "pixel " << p;
        }
    };
    // Images where the pixel was dropped.
    const std::vector<std::tuple<uint64_t, uint64_t, std::string>> found{
        {7, 5, "34443232420555141450314243432131015"},
        {6, 6, "045515034343544243544314020155215002"},
        {7, 4, "0245230520051112201415213412"},
        {3, 5, "010231252424255"}};
    for (const auto& [w, h, text] : found) {
        SCOPED_TRACE(text);
        std::vector<uint8_t> v;
        for (char ch : text) v.push_back(static_cast<uint8_t>(ch - '0'));
        check(w, h, v, true);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const uint64_t w = 2 + rng() % 6, h = 2 + rng() % 5;
        std::vector<uint8_t> v(w * h);
        for (auto& g : v) g = static_cast<uint8_t>(rng() % 6);
        const bool keyed = rng() % 2 == 0;
        std::string text;
        for (uint8_t g : v) text += static_cast<char>('0' + g);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (keyed ? " keyed " : " ") + text);
        check(w, h, v, keyed);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace chromafold::color_clusters
