/*
 * Tests the way from pixels to regions: the search for a key colour that can stand in for
 * transparency, the clustering run, and the building of a Segmentation from its clusters. Images
 * are made in memory by filling and overwriting pixels, so the expected masks, origins and colours
 * can be counted by hand. The key search is also compared with a slow, plain version on random
 * images and on sizes around multiples of 16. Further tests cover refused sizes, cancellation and
 * progress, with a Recorder passed as callback context to collect the reports.
 */
#include "frontend/cluster_frontend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "chromafold/color_clusters/container.h"

using namespace shapewell;

namespace {

ImageRecord filled(uint64_t w, uint64_t h, Rgba c) {
    ImageRecord img;
    img.width = w;
    img.height = h;
    img.pixels.reserve(w * h * 4);
    for (uint64_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b, c.a});
    return img;
}

// Pixels are row-major with four bytes each: in an image 8 wide, (2, 3) starts at byte (3 * 8 + 2)
// * 4 = 104. There is no range check, so callers must stay inside the image.
void put(ImageRecord& img, uint64_t x, uint64_t y, Rgba c) {
    uint8_t* p = img.pixels.data() + (y * img.width + x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void fill_rect(ImageRecord& img, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h, Rgba c) {
    for (uint64_t y = y0; y < y0 + h; ++y)
        for (uint64_t x = x0; x < x0 + w; ++x) put(img, x, y, c);
}

// Progress reports as (phase, fraction).
struct Recorder {
    std::vector<std::pair<uint8_t, float>> reports;
    // Static, because the callback is a plain function pointer; ctx brings back the Recorder that
    // progress() passed as this.
    static void fn(void* ctx, uint8_t phase, float f) {
        static_cast<Recorder*>(ctx)->reports.emplace_back(phase, f);
    }
    // The returned object is given the address of this Recorder, which must therefore outlive its
    // use.
    StageProgress progress() { return StageProgress(&Recorder::fn, this); }
};

struct KeyCase {
    const char* name;
    std::vector<Rgba> present;  // colours put into a grey image, one pixel each
    Rgba expected;
};

class KeyColor : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyColor, FirstUnusedCandidateWins) {
    const KeyCase& c = GetParam();
    // One pixel more than the listed colours keeps the image from being empty when the list is,
    // and leaves a grey pixel, which is no candidate.
    ImageRecord img = filled(c.present.size() + 1, 1, {100, 100, 100, 255});
    for (size_t i = 0; i < c.present.size(); ++i) put(img, i, 0, c.present[i]);
    const std::optional<Rgba> key = frontend::find_key_color(img);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, c.expected);
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255},
    kCyan{0, 255, 255, 255}, kMagenta{255, 0, 255, 255};

// The order tried is red, green, blue, yellow, cyan, magenta, then a grid in steps of 37 from
// black with blue changing fastest: after (0, 0, 222) comes (0, 37, 0). Alpha does not count, so a
// fully transparent red pixel still rules out red, and (0, 0, 0, 9) rules out black.
INSTANTIATE_TEST_SUITE_P(
    Candidates, KeyColor,
    ::testing::Values(KeyCase{"NoRed", {}, kRed}, KeyCase{"RedUsed", {kRed}, kGreen},
                      KeyCase{"RedGreenUsed", {kGreen, kRed}, kBlue},
                      KeyCase{"TransparentRedStillUsed", {{255, 0, 0, 0}}, kGreen},
                      KeyCase{"FiveUsed", {kRed, kGreen, kBlue, kYellow, kCyan}, kMagenta},
                      KeyCase{"SixUsed", {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta}, {0, 0, 0, 255}},
                      KeyCase{"SixAndBlackUsed",
                              {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, {0, 0, 0, 255}},
                              {0, 0, 37, 255}},
                      KeyCase{"GridBlueFastest",
                              {kRed,
                               kGreen,
                               kBlue,
                               kYellow,
                               kCyan,
                               kMagenta,
                               {0, 0, 0, 9},
                               {0, 0, 37, 255},
                               {0, 0, 74, 255},
                               {0, 0, 111, 255},
                               {0, 0, 148, 255},
                               {0, 0, 185, 255},
                               {0, 0, 222, 255}},
                              {0, 37, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// The key colour search by its plain rule: the first candidate, in order,
// that no pixel has as its colour (alpha aside).
std::optional<Rgba> key_color_plainly(const ImageRecord& img) {
    std::vector<Rgba> candidates{kRed, kGreen, kBlue, kYellow, kCyan, kMagenta};
    for (uint8_t r = 0; r <= 222; r += 37)
        for (uint8_t g = 0; g <= 222; g += 37)
            for (uint8_t b = 0; b <= 222; b += 37) candidates.push_back({r, g, b, 255});
    for (const Rgba& c : candidates) {
        bool used = false;
        // Testing i + 3 < size stays within bounds for an empty pixel vector too, and the scan for
        // one candidate stops at its first match.
        for (size_t i = 0; i + 3 < img.pixels.size() && !used; i += 4)
            used = img.pixels[i] == c.r && img.pixels[i + 1] == c.g && img.pixels[i + 2] == c.b;
        if (!used) return c;
    }
    return std::nullopt;
}

TEST(ClusterFrontend, KeyColourMatchesThePlainSearchOnRandomImages) {
    std::mt19937 rng(23);
    // Runs of colours that are no candidate, with alphas that differ within
    // a run, and now and then one pixel of a candidate at any position, so
    // that the first unused candidate hangs on single pixels.
    const Rgba plain[] = {{100, 100, 100, 255}, {1, 2, 3, 255}, {50, 60, 70, 255}};
    // These are the first eight candidates in search order; if an image holds all of them, the
    // answer is (0, 0, 74).
    const Rgba candidates[] = {kRed,  kGreen,   kBlue,          kYellow,
                               kCyan, kMagenta, {0, 0, 0, 255}, {0, 0, 37, 255}};
    for (int round = 0; round < 600; ++round) {
        const uint64_t w = 1 + rng() % 90, h = 1 + rng() % 7;
        ImageRecord img = filled(w, h, plain[0]);
        Rgba colour = plain[rng() % 3];
        // Fixed for the round: outside a running stretch, about one pixel in this many starts a
        // candidate, so rounds range from crowded (4) to sparse (63).
        const unsigned odd = 4 + rng() % 60;
        Rgba candidate{};
        uint64_t left = 0;  // pixels still to come of a stretch of one candidate
        for (uint64_t i = 0; i < w * h; ++i) {
            if (rng() % 12 == 0) colour = plain[rng() % 3];
            Rgba c = colour;
            if (left == 0 && rng() % odd == 0) {
                candidate = candidates[rng() % 8];
                // Half the time a single pixel, otherwise 1 to 12, so that both lone pixels and
                // short runs occur.
                left = rng() % 2 == 0 ? 1 : 1 + rng() % 12;
            }
            if (left > 0) {
                c = candidate;
                --left;
            }
            // About a third of the pixels get a random alpha, which must not affect the result.
            c.a = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 256 : 255);
            put(img, i % w, i / w, c);
        }
        ASSERT_EQ(frontend::find_key_color(img), key_color_plainly(img)) << "round " << round;
    }
}

TEST(ClusterFrontend, KeyColourSeesOneCandidatePixelAnywhere) {
    // Pixels whose channels are near candidates but none is, and one pixel
    // that takes red away (red and green, green and blue, ... then grid
    // colours with any alpha) at every position of images whose sizes fall
    // on, before and after multiples of 16 pixels.
    const Rgba near_miss[] = {{254, 1, 1, 255}, {36, 38, 221, 0}, {223, 0, 255, 255}, {255, 255, 1, 7}};
    const Rgba takers[] = {kRed, {255, 0, 0, 0}, {255, 0, 0, 128}};
    for (const uint64_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 50u}) {
        for (uint64_t at = 0; at < n; ++at) {
            for (const Rgba& taker : takers) {
                ImageRecord img = filled(n, 1, near_miss[0]);
                for (uint64_t i = 0; i < n; ++i) put(img, i, 0, near_miss[i % 4]);
                put(img, at, 0, taker);
                const std::optional<Rgba> key = frontend::find_key_color(img);
                ASSERT_EQ(key, key_color_plainly(img)) << n << " pixels, red at " << at;
                // Red is the only candidate present, so the answer must be green; the fixed value
                // also catches a mistake that both searches might share.
                ASSERT_EQ(key, kGreen) << n << " pixels, red at " << at;
            }
        }
        // An image of near misses alone uses up no candidate, so the first one, red, must come
        // back.
        ImageRecord none = filled(n, 1, near_miss[1]);
        EXPECT_EQ(frontend::find_key_color(none), kRed) << n << " pixels";
    }
}

TEST(ClusterFrontend, ReadAheadOfAnyClusterChangesNothing) {
    // Blobs of a few colours over a transparent background give clusters
    // of every kind: merged away, promoted into others, with and without
    // pixel lists. Every step asked for every slot (empty ones and slot 0
    // too) must leave each cluster's residue and mask as they were.
    std::mt19937 rng(5);
    const Rgba colours[] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255}, {210, 40, 35, 255}};
    for (int round = 0; round < 4; ++round) {
        ImageRecord img = filled(40, 30, {0, 0, 0, 0});
        for (int blob = 0; blob < 25; ++blob) {
            // x stays below 36 and y below 26, and the sizes are capped by the room left: at x =
            // 35 the width is 1 to 5, so a blob ends at column 39 at the latest.
            const uint64_t x = rng() % 36, y = rng() % 26;
            fill_rect(img, x, y, 1 + rng() % std::min<uint64_t>(12, 40 - x),
                      1 + rng() % std::min<uint64_t>(8, 30 - y), colours[rng() % 4]);
        }
        for (int speck = 0; speck < 60; ++speck) put(img, rng() % 40, rng() % 30, colours[rng() % 4]);
        Result<chromafold::color_clusters::Runner> made = frontend::cluster_runner(img, 4, 0, 16);
        ASSERT_TRUE(made.ok());
        chromafold::color_clusters::Runner runner = made.take();
        while (runner.stage() != 3) runner.tick();
        // result() is called on an rvalue and uses up the runner, so ticking must have reached
        // stage 3 before this.
        const chromafold::color_clusters::ClusterContainer container = std::move(runner).result();
        // With no output clusters both snapshots would be empty and comparing them would prove
        // nothing.
        ASSERT_FALSE(container.output().empty());
        auto snapshot = [&] {
            std::vector<std::pair<uint64_t, chromafold::BinaryImage>> parts;
            for (uint32_t k : container.output()) {
                chromafold::Rect rect;
                // The call fills rect, so it must come before rect.left is read below.
                chromafold::BinaryImage mask = container.mask(k, rect);
                // Packs two numbers into one for comparison, the residue count in the low 32 bits
                // and the left edge in the high ones: a count of 12 at left 3 gives 3 * 2^32 + 12.
                parts.emplace_back(
                    container.residue(k).count + (uint64_t{static_cast<uint32_t>(rect.left)} << 32),
                    std::move(mask));
            }
            return parts;
        };
        const auto before = snapshot();
        for (uint32_t k = 0; k < container.cluster_count(); ++k)
            for (int step = 0; step < 5; ++step) container.read_ahead(k, step);
        EXPECT_EQ(snapshot(), before) << "round " << round;
    }
}

TEST(ClusterFrontend, EveryCandidateInUseFailsWithTheKeyError) {
    // 349 candidates, then enough transparent pixels for the probe.
    ImageRecord img = filled(400, 1, {255, 0, 0, 0});
    // Seven levels per channel give 7 * 7 * 7 = 343 grid colours; with the six pure ones that
    // takes up 349 of the 400 pixels and leaves 51 transparent.
    const uint8_t levels[7] = {0, 37, 74, 111, 148, 185, 222};
    const Rgba six[6] = {kRed, kGreen, kBlue, kYellow, kCyan, kMagenta};
    uint64_t x = 0;
    for (const Rgba& c : six) put(img, x++, 0, c);
    for (uint8_t r : levels)
        for (uint8_t g : levels)
            for (uint8_t b : levels) put(img, x++, 0, {r, g, b, 255});
    EXPECT_FALSE(frontend::find_key_color(img).has_value());
    frontend::ClusterFrontend fe(0, 0, 16);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unable to find an unused color in image to use as key");
}

TEST(ClusterFrontend, EmptyImageFailsWithoutProgress) {
    // Zero width and zero height are tried separately, as either alone makes the image empty.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{0, 5}, {5, 0}}) {
        ImageRecord img;
        img.width = w;
        img.height = h;
        frontend::ClusterFrontend fe(0, 0, 16);
        EXPECT_EQ(fe.segment(img).error(), TraceError::empty_image());
        Recorder rec;
        EXPECT_EQ(fe.segment_reporting(img, CancelFlag(), rec.progress()).error(), TraceError::empty_image());
        EXPECT_TRUE(rec.reports.empty());
    }
}

TEST(ClusterFrontend, ImagesOf2To31PixelsAreRefused) {
    // The size alone decides; no pixel is read.
    ImageRecord img;
    // 65536 * 32768 is exactly 2^31, one more than the largest int32_t. The pixel vector stays
    // empty, so the test needs no huge buffer.
    img.width = uint64_t{1} << 16;
    img.height = uint64_t{1} << 15;
    frontend::ClusterFrontend fe(0, 0, 16);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unsupported: image of 65536x32768 pixels is too large to trace");
    Recorder rec;
    EXPECT_FALSE(fe.segment_reporting(img, CancelFlag(), rec.progress()).ok());
    EXPECT_TRUE(rec.reports.empty());
}

// Regions run from bottom to top: the light base first, then the dark 4 x 3 block that lies on it.
// The base mask counts all 64 pixels, not 64 - 12 = 52, so it has no hole under the block.
TEST(ClusterFrontend, OpaqueImageGivesWholeClusterThenLayer) {
    ImageRecord img = filled(8, 8, {250, 250, 250, 255});
    fill_rect(img, 2, 3, 4, 3, {10, 10, 10, 255});
    frontend::ClusterFrontend fe(1, 0, 16);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_TRUE(r.ok());
    const Segmentation& s = r.value();
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.height, 8u);
    EXPECT_TRUE(s.gradients.empty());
    EXPECT_FALSE(s.image);
    ASSERT_EQ(s.regions.size(), 2u);
    // The whole image first: its mask covers the layer, its colour leaves it out.
    EXPECT_EQ(s.regions[0].mask.width(), 8u);
    EXPECT_EQ(s.regions[0].mask.count_ones(), 64u);
    EXPECT_EQ(s.regions[0].origin_x, 0);
    EXPECT_EQ(s.regions[0].paint, Paint::solid({250, 250, 250, 255}));
    EXPECT_EQ(s.regions[1].mask.width(), 4u);
    EXPECT_EQ(s.regions[1].mask.height(), 3u);
    EXPECT_EQ(s.regions[1].origin_x, 2);
    EXPECT_EQ(s.regions[1].origin_y, 3);
    EXPECT_EQ(s.regions[1].paint, Paint::solid({10, 10, 10, 255}));
}

// Transparent pixels must yield no region of their own, which leaves only the 3 * 4 = 12 opaque
// ones.
TEST(ClusterFrontend, TransparentBackgroundIsKeyedOut) {
    ImageRecord img = filled(8, 8, {0, 0, 0, 0});
    fill_rect(img, 1, 2, 3, 4, {255, 0, 0, 255});  // pure red present: the key is green
    frontend::ClusterFrontend fe(0, 0, 16);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().regions.size(), 1u);
    const Region& region = r.value().regions[0];
    EXPECT_EQ(region.origin_x, 1);
    EXPECT_EQ(region.origin_y, 2);
    EXPECT_EQ(region.mask.count_ones(), 12u);
    EXPECT_EQ(region.paint, Paint::solid({255, 0, 0, 255}));
}

TEST(ClusterFrontend, FewTransparentPixelsInAnOpaqueImageKeepTheirColour) {
    ImageRecord img = filled(20, 20, {200, 100, 0, 255});
    put(img, 10, 11, {200, 100, 0, 0});  // off the sampled rows: not keyed
    frontend::ClusterFrontend fe(0, 0, 16);
    Result<Segmentation> r = fe.segment(img);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().regions.size(), 1u);
    EXPECT_EQ(r.value().regions[0].mask.count_ones(), 400u);
    // Alpha is averaged over the cluster with integer division: 399 * 255 = 101745, and 101745 /
    // 400 gives 254, so the one clear pixel lowers the result by one.
    EXPECT_EQ(r.value().regions[0].paint.color.a, (399u * 255u) / 400u);
}

// Finding no regions is a success, not an error, and progress still runs from 0.0 to 1.0.
TEST(ClusterFrontend, FullyTransparentImageHasNoRegionsAndEndsAtOne) {
    ImageRecord img = filled(30, 30, {1, 2, 3, 0});
    frontend::ClusterFrontend fe(4, 0, 16);
    ASSERT_TRUE(fe.segment(img).ok());
    EXPECT_TRUE(fe.segment(img).value().regions.empty());
    Recorder rec;
    Result<Segmentation> r = fe.segment_reporting(img, CancelFlag(), rec.progress());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().regions.empty());
    ASSERT_GE(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports.front().second, 0.0f);
    EXPECT_EQ(rec.reports.back().second, 1.0f);
}

TEST(ClusterFrontend, ReportingMatchesPlainSegmentAndProgressStaysInRange) {
    ImageRecord img = filled(200, 200, {250, 250, 250, 255});
    // The last block, i = 11, starts at (175, 130) and ends at column 183 and row 136, inside the
    // image; its red of 220 still fits a byte.
    for (uint64_t i = 0; i < 12; ++i)
        fill_rect(img, 10 + 15 * i, 20 + 10 * i, 9, 7, {uint8_t(20 * i), 40, 90, 255});
    frontend::ClusterFrontend fe(4, 1, 16);
    Recorder rec;
    Result<Segmentation> reported = fe.segment_reporting(img, CancelFlag(), rec.progress());
    Result<Segmentation> plain = fe.segment(img);
    ASSERT_TRUE(reported.ok());
    ASSERT_TRUE(plain.ok());
    ASSERT_EQ(reported.value().regions.size(), plain.value().regions.size());
    for (size_t i = 0; i < plain.value().regions.size(); ++i) {
        EXPECT_EQ(reported.value().regions[i].mask, plain.value().regions[i].mask);
        EXPECT_EQ(reported.value().regions[i].paint, plain.value().regions[i].paint);
    }
    // Three is the least the checks below need: the opening 0.0 and two closing values of 1.0, the
    // first of them at size() - 2.
    ASSERT_GE(rec.reports.size(), 3u);
    // The hierarchy's share may step back when merging makes new area groups.
    for (auto [phase, f] : rec.reports) {
        EXPECT_EQ(phase, 0);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    EXPECT_EQ(rec.reports.front().second, 0.0f);
    EXPECT_EQ(rec.reports[rec.reports.size() - 2].second, 1.0f);  // after the last step and before building
    EXPECT_EQ(rec.reports.back().second, 1.0f);
}

TEST(ClusterFrontend, CancelledBetweenStepsEndsTheCall) {
    ImageRecord img = filled(64, 64, {30, 60, 90, 255});
    // Already raised before the call starts. CancelFlag is given its address, so it has to stay
    // alive until the call returns.
    std::atomic<uint8_t> flag{1};
    frontend::ClusterFrontend fe(0, 0, 16);
    Recorder rec;
    Result<Segmentation> r = fe.segment_reporting(img, CancelFlag(&flag), rec.progress());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "conversion cancelled");
    ASSERT_EQ(rec.reports.size(), 1u);  // only the opening 0.0
}

TEST(ClusterFrontend, InfoListsItsSettings) {
    // The settings come back as doubles, in the order the constructor takes them.
    EXPECT_EQ(frontend::ClusterFrontend(16, 2, 16).info(), (StageInfo{"ClusterFrontend", {16.0, 2.0, 16.0}}));
}

}  // namespace

// A finished cluster with no pixels of its own colour cannot be painted: it
// is a broken clustering, reported as a fault rather than dropped unseen.
TEST(ClusterFrontend, AClusterWithoutAColourOfItsOwnIsAFault) {
    namespace cc = chromafold::color_clusters;
    // Built by hand for a 2 x 1 image, with two slots and no pixels given to either. The container
    // then names slot 1, so segmentation_of has nothing to average for its colour and must throw.
    cc::detail::ClusterStore store;
    store.width = 2;
    store.height = 1;
    store.add_slot();
    store.add_slot();
    const cc::ClusterContainer container({}, std::move(store), {1});
    try {
        frontend::segmentation_of(container, 2, 1);
        FAIL() << "the cluster was passed over";
    } catch (const std::logic_error& fault) {
        EXPECT_STREQ(fault.what(), "mean colour of an empty cluster");
    }
}
