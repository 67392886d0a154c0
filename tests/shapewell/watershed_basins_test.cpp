/*
 * Checks the watershed basins: the tree edges that join all pixels, the saliency of each edge and
 * the order of edges by saliency. Small images have answers worked out by hand, and random ones
 * are compared with reference_basins(), a slow construction that builds the whole merge tree.
 * Further tests cover empty and oversized images, the computation counter and the key sort by
 * itself. Ties matter throughout, since equal weights keep pixel order and equal saliencies keep
 * index order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "frontend/watershed/basins.h"
#include "frontend_test_images.h"

using namespace shapewell;
using namespace shapewell::frontend::watershed;
using frontend_test::filled;
using frontend_test::painted;
using frontend_test::Rng;

namespace {

// Straight transcription of the basin construction: full merge tree with
// parent links, then areas and volumes, then the equal-altitude
// replacement, then saliencies, then a comparison sort.
WatershedBasins reference_basins(const ImageRecord& img) {
    // Needs at least one pixel, because with n at 0 the sizes 2 * n - 1 below would wrap.
    const uint64_t w = img.width, h = img.height, n = w * h;
    WatershedBasins out;
    out.width = w;
    out.height = h;
    if (n == 1) return out;
    // The largest difference in a single colour channel; alpha is left out.
    auto weight_of = [&](uint64_t a, uint64_t b) {
        int m = 0;
        for (int c = 0; c < 3; ++c)
            m = std::max(m, std::abs(int{img.pixels[a * 4 + c]} - int{img.pixels[b * 4 + c]}));
        return m;
    };
    // An edge number packs pixel and direction: 2 * p goes right and 2 * p + 1 goes down. At width
    // 3, edge 7 is pixel 3 down to pixel 6.
    std::vector<std::pair<int, uint64_t>> list;  // (weight, edge number) in pixel order
    for (uint64_t p = 0; p < n; ++p) {
        if (p % w + 1 < w) list.emplace_back(weight_of(p, p + 1), 2 * p);
        if (p / w + 1 < h) list.emplace_back(weight_of(p, p + w), 2 * p + 1);
    }
    // Must be stable, so that edges of equal weight stay in pixel order.
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });

    // uf links pixels to the root of their set, and stands gives the tree node that currently
    // represents that root's set. Nodes 0 to n - 1 are pixels and n to 2 * n - 2 are merges in the
    // order they happen.
    std::vector<uint64_t> uf(n), stands(n);
    std::iota(uf.begin(), uf.end(), 0);
    std::iota(stands.begin(), stands.end(), 0);
    std::vector<uint64_t> parent(2 * n - 1, UINT64_MAX), area(2 * n - 1, 0), volume(2 * n - 1, 0);
    std::vector<int> alt(2 * n - 1, 0);
    std::vector<std::pair<uint64_t, uint64_t>> kids;
    auto find = [&](uint64_t x) {
        while (uf[x] != x) x = uf[x];
        return x;
    };
    for (auto [wt, e] : list) {
        const uint64_t a = e / 2, b = e % 2 ? a + w : a + 1;
        const uint64_t ra = find(a), rb = find(b);
        // Both ends are already joined, so this edge would close a cycle.
        if (ra == rb) continue;
        const uint64_t node = n + kids.size();
        alt[node] = wt;
        // The old nodes must be read from stands here and for parent before stands[ra] is
        // overwritten with the new one.
        kids.emplace_back(stands[ra], stands[rb]);
        out.edges.emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        parent[stands[ra]] = parent[stands[rb]] = node;
        uf[rb] = ra;
        stands[ra] = node;
    }
    for (uint64_t p = 0; p < n; ++p) area[p] = 1;
    // Visits every node but the root. A parent has a higher number than its children, so area[j]
    // and the children's share of volume[j] are complete when j is reached. Weights come sorted,
    // so alt[P] - alt[j] is never negative.
    for (uint64_t j = 0; j + 2 < 2 * n; ++j) {
        const uint64_t P = parent[j];
        area[P] += area[j];
        volume[j] += area[j] * static_cast<uint64_t>(alt[P] - alt[j]);
        volume[P] += volume[j];
    }
    // Stops before the root, which has no parent to look up. Going upwards means a child's volume
    // has already been replaced when its parent takes the larger one.
    for (uint64_t k = 0; k + 3 <= n; ++k) {
        const uint64_t node = n + k;
        if (alt[node] == alt[parent[node]])
            volume[node] = std::max(volume[kids[k].first], volume[kids[k].second]);
    }
    // The smaller side decides how salient an edge is.
    for (uint64_t k = 0; k + 1 < n; ++k)
        out.saliency.push_back(std::min(volume[kids[k].first], volume[kids[k].second]));
    out.order.resize(n - 1);
    std::iota(out.order.begin(), out.order.end(), 0u);
    std::sort(out.order.begin(), out.order.end(), [&](uint32_t a, uint32_t b) {
        return std::pair(out.saliency[a], a) < std::pair(out.saliency[b], b);
    });
    return out;
}

WatershedBasins basins_of(const ImageRecord& img) {
    Result<WatershedBasins> r = compute_basins(img);
    // ASSERT_TRUE needs a function returning void, so a failure is recorded here and an empty
    // result handed back.
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.take() : WatershedBasins{};
}

using Edges = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST(WatershedBasins, EmptyAndSinglePixel) {
    EXPECT_EQ(compute_basins(filled(0, 4, {})).error(), TraceError::empty_image());
    EXPECT_EQ(compute_basins(filled(4, 0, {})).error(), TraceError::empty_image());
    const WatershedBasins one = basins_of(filled(1, 1, {1, 2, 3, 255}));
    EXPECT_TRUE(one.edges.empty());
    EXPECT_TRUE(one.saliency.empty());
    EXPECT_TRUE(one.order.empty());
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.height, 1u);
}

TEST(WatershedBasins, UniformImageJoinsInPixelOrder) {
    const WatershedBasins b = basins_of(filled(3, 2, {7, 7, 7, 255}));
    // Right edge before lower edge, pixel by pixel; edges closing a cycle skipped.
    EXPECT_EQ(b.edges, (Edges{{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 5}}));
    EXPECT_EQ(b.saliency, std::vector<uint64_t>(5, 0));
    EXPECT_EQ(b.order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST(WatershedBasins, LinesGiveChains) {
    // Neighbours differ by 50 each time, so all weights tie and the chain follows pixel order.
    const WatershedBasins column = basins_of(painted(1, 4, [](uint64_t, uint64_t y) {
        return Rgba{static_cast<uint8_t>(y * 50), 0, 0, 255};
    }));
    EXPECT_EQ(column.edges, (Edges{{0, 1}, {1, 2}, {2, 3}}));
    const WatershedBasins row = basins_of(painted(4, 1, [](uint64_t x, uint64_t) {
        return Rgba{0, static_cast<uint8_t>(x == 2 ? 9 : 0), 0, 255};
    }));
    // Weights 0, 9, 9: the flat pair first, then the two steps in pixel order.
    EXPECT_EQ(row.edges, (Edges{{0, 1}, {1, 2}, {2, 3}}));
}

// Two flat areas: only the edge between them carries a saliency, the
// smaller area's pixel count times the colour distance, and it comes last.
TEST(WatershedBasins, TwoFlatAreasSaliencyIsSmallerVolume) {
    // The left area has 2 x 2 = 4 pixels, the right one 6, and they differ by 100, so the saliency
    // is min(400, 600) = 400. Of the two equal crossing edges, (1, 2) comes first and (6, 7) then
    // closes a cycle.
    const ImageRecord img = painted(5, 2, [](uint64_t x, uint64_t) {
        return x < 2 ? Rgba{10, 20, 30, 255} : Rgba{10, 120, 30, 255};
    });
    const WatershedBasins b = basins_of(img);
    ASSERT_EQ(b.edges.size(), 9u);
    EXPECT_EQ(b.edges.back(), (std::pair<uint32_t, uint32_t>{1, 2}));
    EXPECT_EQ(b.saliency.back(), 4u * 100u);
    EXPECT_EQ(std::count(b.saliency.begin(), b.saliency.end(), 0u), 8);
    EXPECT_EQ(b.order.back(), 8u);
}

TEST(WatershedBasins, AlphaDoesNotMatter) {
    Rng rng(7);
    ImageRecord a = painted(6, 5, [&](uint64_t, uint64_t) {
        return Rgba{rng.byte(), rng.byte(), rng.byte(), 255};
    });
    ImageRecord b = a;
    // Changes alpha bytes only, so the whole results must be equal.
    for (uint64_t i = 3; i < b.pixels.size(); i += 4) b.pixels[i] = rng.byte();
    EXPECT_EQ(basins_of(a), basins_of(b));
}

// The one-walk volume computation and the radix sort give exactly what the
// step-by-step construction gives, ties and equal altitudes included.
TEST(WatershedBasins, MatchesStepByStepConstruction) {
    Rng rng(1234);
    for (int round = 0; round < 60; ++round) {
        const uint64_t w = 1 + rng.next() % 12, h = 1 + rng.next() % 12;
        const int palette = 1 + static_cast<int>(rng.next() % 5);  // few colours: many equal weights
        std::vector<Rgba> colours;
        for (int i = 0; i < palette; ++i) colours.push_back({rng.byte(), rng.byte(), rng.byte(), 255});
        // Every fourth round uses free colours in place of the small palette, for weights with
        // fewer ties.
        const bool noisy = round % 4 == 3;
        const ImageRecord img = painted(w, h, [&](uint64_t, uint64_t) {
            return noisy ? Rgba{rng.byte(), rng.byte(), rng.byte(), 255}
                         : colours[rng.next() % colours.size()];
        });
        ASSERT_EQ(basins_of(img), reference_basins(img)) << "round " << round << " " << w << "x" << h;
    }
    // Large saliencies exercise every digit of the sort.
    const ImageRecord big = painted(120, 90, [](uint64_t x, uint64_t y) {
        // x / 30 is at most 3 and x ^ y stays below 128, so no cast loses bits.
        return Rgba{static_cast<uint8_t>((x / 30) * 80), static_cast<uint8_t>((y / 45) * 200),
                    static_cast<uint8_t>(x ^ y), 255};
    });
    ASSERT_EQ(basins_of(big), reference_basins(big));
}

TEST(WatershedBasins, CounterCountsComputations) {
    // Only the difference is checked, since other tests in the same process may have counted
    // already. The empty image counts too, though it ends in an error.
    const uint64_t before = basins_computed_count();
    (void)compute_basins(filled(2, 2, {0, 0, 0, 255}));
    (void)compute_basins(filled(0, 2, {}));
    EXPECT_EQ(basins_computed_count(), before + 2);
}

TEST(WatershedBasins, RefusesImagesTooLargeForItsIndices) {
    ImageRecord huge;  // claims 2^31 pixels; none are read
    huge.width = uint64_t{1} << 31;
    huge.height = 1;
    Result<WatershedBasins> r = compute_basins(huge);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unsupported: image of 2147483648x1 pixels is too large to trace");
}

// Saliencies of 2^32 and more (images of over 16.8 million pixels) take
// the wide sort; both sorts order by (saliency, index).
TEST(WatershedBasins, OrderSortsWideAndNarrowKeys) {
    Rng rng(3);
    // The largest key is 49 * scale + 2: it fits in 32 bits for the first two scales and not for
    // 2^40. At most 150 different keys among 3000 guarantee ties.
    for (uint64_t scale : {uint64_t{1}, uint64_t{1} << 20, uint64_t{1} << 40}) {
        std::vector<uint64_t> key(3000);
        for (uint64_t& k : key) k = (rng.next() % 50) * scale + (rng.next() % 3);
        std::vector<uint32_t> expected(key.size());
        std::iota(expected.begin(), expected.end(), 0u);
        // Starting from ascending indices, a stable sort by key alone leaves equal keys in index
        // order.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
        EXPECT_EQ(detail::order_by_key(key), expected) << scale;
    }
    EXPECT_EQ(detail::order_by_key({5, 0, 5, 0}), (std::vector<uint32_t>{1, 3, 0, 2}));
    EXPECT_TRUE(detail::order_by_key({}).empty());
}
