/*
 * Compares WidthDivider's quotient and remainder with the built-in / and % for widths from 1 to
 * 2^32 and indices from 0 to 2^32 - 1. Fixed edge widths come first, then pseudo-random ones, and
 * each width gets its own divider and its own list of indices.
 */
#include "chromafold/width_divider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace chromafold {
namespace {

// The multiply stands in for the division: widths at the ends of the range
// and around powers of two, indices at row ends and scattered over 32 bits.
TEST(WidthDivider, MatchesDivisionOverThirtyTwoBitIndices) {
    // One past the largest 32-bit index. It is also tested as a width, so widths need 64 bits.
    constexpr uint64_t kTop = uint64_t{1} << 32;
    std::vector<uint64_t> widths = {1,
                                    2,
                                    3,
                                    5,
                                    7,
                                    640,
                                    4092,
                                    65535,
                                    65536,
                                    65537,
                                    3'000'000'019,
                                    kTop / 2 - 1,
                                    kTop / 2,
                                    kTop / 2 + 1,
                                    kTop - 1,
                                    kTop};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // The fixed seed gives the same widths on each run, and adding 1 keeps a zero divisor out.
    for (int k = 0; k < 200; ++k) widths.push_back(1 + next() % kTop);
    for (const uint64_t w : widths) {
        const WidthDivider div(w);
        std::vector<uint64_t> indices = {0, 1, kTop - 1, kTop - 2};
        for (const uint64_t q : {uint64_t{1}, uint64_t{2}, (kTop - 1) / w}) {
            if (q * w < kTop) indices.push_back(q * w);
            // For width 2^32 the last q is 0, so q * w - 1 wraps to 2^64 - 1 and this check drops
            // it. For width 3 the last q is 1431655765, which adds 4294967295 and 4294967294.
            if (q * w - 1 < kTop) indices.push_back(q * w - 1);
        }
        for (int k = 0; k < 2000; ++k) indices.push_back(next() % kTop);
        for (const uint64_t i : indices) {
            ASSERT_EQ(div.quotient(uint32_t(i)), i / w) << "width " << w << ", index " << i;
            ASSERT_EQ(div.remainder(uint32_t(i)), i % w) << "width " << w << ", index " << i;
        }
    }
}

}  // namespace
}  // namespace chromafold
