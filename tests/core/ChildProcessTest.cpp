#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "memory/Sanitized.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"

// A child's peak is its own: what this process once held (here 512 MB,
// given back before the child starts) is not counted in it.
TEST(ChildProcess, AChildsPeakLeavesOutThisProcesssOwnPeak) {
    if (PLUMET_SANITIZED) GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
    constexpr size_t kHeld = size_t(512) << 20;
    {
        const std::unique_ptr<char[]> block(new char[kHeld]);
        std::memset(block.get(), 1, kHeld);
        // Read back, so that the block is really made and touched.
        volatile char last = block[kHeld - 1];
        (void)last;
    }
    ASSERT_GE(test_support::peakResidentBytes(), kHeld);
    const test_support::ChildRun run = test_support::runChild("/bin/true", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_LT(run.peakBytes, uint64_t(64) << 20) << "peak " << (run.peakBytes >> 20) << " MB";
}
