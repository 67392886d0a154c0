/*
 * Checks how much memory the engine believes it may use and how much it expects a trace to need.
 * The first half feeds made-up system and cgroup texts to the parser, so the results don't depend
 * on the machine, then asks the real machine once. The second half compares estimates with each
 * other instead of pinning exact byte counts, so the cost figures can be tuned without breaking
 * the tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "../../engine/src/memory/available.h"
#include "engine/plx_test_support.h"
#include "plx.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

using plx_test::config_with;

// MemFree and MemAvailable differ on purpose: reading the wrong line gives a wrong total.
const char* kMeminfo =
    "MemTotal:       16384000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    8000000 kB\n";

TEST(MemoryAvailable, TakesTheSmallerOfTheSystemAndTheCgroupRoom) {
    struct Case {
        const char* name;
        plx::MemorySources sources;
        std::optional<uint64_t> expected;
    };
    // The kB of meminfo are 1024 bytes, so this is 8192000000.
    const uint64_t system = uint64_t{8000000} * 1024;
    // The four texts are meminfo, limit, usage and cgroup statistics. Room is limit minus usage
    // plus inactive file cache: 4 GiB - 3 GiB + 1 GiB = 2 GiB in the v2 cache case. Usage above
    // the limit must give 0, not a wrapped unsigned difference.
    const Case cases[] = {
        {"system only", {kMeminfo, "", "", ""}, system},
        {"v2 without a limit", {kMeminfo, "max\n", "5000000000\n", ""}, system},
        {"v1 without a limit", {kMeminfo, "9223372036854771712\n", "23984300032\n", ""}, system},
        {"cgroup room is smaller", {kMeminfo, "4294967296\n", "1073741824\n", ""}, uint64_t{3} << 30},
        // Reclaimable page cache counts as room.
        {"v2 cache is room",
         {kMeminfo, "4294967296\n", "3221225472\n", "anon 1\ninactive_file 1073741824\n"},
         uint64_t{2} << 30},
        {"v1 cache is room",
         {kMeminfo, "4294967296\n", "3221225472\n", "cache 5\ntotal_inactive_file 2147483648\n"},
         uint64_t{3} << 30},
        {"over the limit", {kMeminfo, "1000\n", "5000\n", ""}, 0},
        {"cgroup only", {"", "4294967296\n", "0\n", ""}, uint64_t{4} << 30},
        {"nothing readable", {"garbage", "", "", ""}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(plx::available_memory(c.sources), c.expected) << c.name;
}

TEST(MemoryAvailable, BudgetKeepsAMarginOfAnEighthAtLeast256MiB) {
    // An eighth of 16 GiB is 2 GiB. An eighth of 1024 MiB is only 128 MiB, so the 256 MiB minimum
    // applies and 768 MiB remain. 200 MiB is less than the minimum margin, so the budget stops at
    // 0.
    EXPECT_EQ(plx::budget_from_available(uint64_t{16} << 30), (uint64_t{16} << 30) - (uint64_t{2} << 30));
    EXPECT_EQ(plx::budget_from_available(1024 * kMiB), 768 * kMiB);
    EXPECT_EQ(plx::budget_from_available(200 * kMiB), 0u);
    // This machine: a real figure, below what it says is available.
    const uint64_t available = plx_memory_available();
    ASSERT_GT(available, 0u);
    EXPECT_LT(plx_memory_budget(), available);
}

TEST(MemoryEstimate, GrowsWithThePixelsTracedAndTheRoad) {
    const PLXConfig colour = config_with([](PLXConfig&) {});
    const PLXConfig bw = config_with([](PLXConfig& c) { c.clustering = 1; });
    const PLXConfig watershed = config_with([](PLXConfig& c) { c.clustering = 2; });
    const PLXConfig cutout = config_with([](PLXConfig& c) { c.hierarchical = 1; });
    const PLXConfig upscaled = config_with([](PLXConfig& c) { c.upscale = 2.0; });
    const PLXConfig prescaled = config_with([](PLXConfig& c) {
        c.upscale = 2.0;
        c.prescaled = 1;
    });

    const uint64_t small = plx_estimate_memory(1000, 1000, &colour);
    // Subtracting the small estimate removes any cost that doesn't depend on size; the 15000000
    // extra pixels must then add over 150000000 bytes.
    const uint64_t large = plx_estimate_memory(4000, 4000, &colour);
    EXPECT_GT(small, 1000u * 1000u * 4u);  // at least the session's copy
    // Every road needs well over 10 bytes a pixel but black and white.
    EXPECT_GT(large - small, uint64_t{10} * (4000 * 4000 - 1000 * 1000));
    EXPECT_LT(plx_estimate_memory(4000, 4000, &bw), large);
    EXPECT_GT(plx_estimate_memory(4000, 4000, &watershed), large);
    EXPECT_GT(plx_estimate_memory(4000, 4000, &cutout), large);
    // Upscale 2 traces four times the pixels; a prescaled image is traced as it is.
    EXPECT_GT(plx_estimate_memory(4000, 4000, &upscaled), 3 * large);
    EXPECT_EQ(plx_estimate_memory(4000, 4000, &prescaled), large);
}

TEST(MemoryEstimate, EdgeCases) {
    const PLXConfig colour = config_with([](PLXConfig&) {});
    const PLXConfig unknown = config_with([](PLXConfig& c) { c.clustering = 9; });
    const PLXConfig watershed = config_with([](PLXConfig& c) { c.clustering = 2; });
    EXPECT_EQ(plx_estimate_memory(0, 100, &colour), 0u);
    EXPECT_EQ(plx_estimate_memory(100, 100, nullptr), 0u);
    // The largest size the interface takes still gives a finite count.
    const uint64_t most = plx_estimate_memory(UINT32_MAX, UINT32_MAX, &colour);
    // The pixel count alone is just under 2^64, so multiplying it by bytes per pixel would wrap in
    // 64 bits, possibly to a small number.
    EXPECT_GT(most, uint64_t{1} << 60);
    // An unknown road is priced as the costliest.
    EXPECT_EQ(plx_estimate_memory(3000, 2000, &unknown), plx_estimate_memory(3000, 2000, &watershed));
}

}  // namespace
