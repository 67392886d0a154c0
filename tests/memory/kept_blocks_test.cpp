#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sanitized.h"
#include "trace/engines/TraceMemoryRelease.h"

namespace {

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Writes every page of the block; a plain memset before a free may be left out.
void touch(void* block, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(block)[at] = 1;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// Work in progress keeps a freed big block for the next block of its size
// (no fresh mapping to fault in); once the work ends the block goes back.
TEST(KeptBlocks, ReusedWhileWorkingAndHandedBackAfter) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer provides its own allocation functions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr std::size_t kSize = std::size_t{24} << 20;
            bool reused = false;
            double held = 0;
            {
                const TraceMemoryRelease::Work work;
                // Called directly: a new-expression and its delete may be left out.
                auto* first = static_cast<char*>(::operator new(kSize));
                std::memset(first, 1, kSize);
                ::operator delete(first);
                auto* second = static_cast<char*>(::operator new(kSize - 4096));
                reused = second == first;
                ::operator delete(second);
                held = residentMiB();
            }
            const double after = residentMiB();
            std::fprintf(stderr, "reused %d, resident while working %.0f MiB, after %.0f MiB\n", reused, held,
                         after);
            std::exit(reused && held - after > 16 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Many big blocks freed at once, as the workers of a batch free theirs, are
// all kept (still mapped) for the blocks that follow.
TEST(KeptBlocks, ABatchWorthOfBlocksIsKept) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer provides its own allocation functions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Never written: only their mappings count.
            constexpr int kCount = 48;
            constexpr std::size_t kSize = std::size_t{8} << 20;
            void* blocks[kCount];
            int kept = 0;
            {
                const TraceMemoryRelease::Work work;
                for (void*& block : blocks) block = ::operator new(kSize);
                for (void* block : blocks) ::operator delete(block);
                // mincore fails on memory that is no longer mapped.
                const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
                for (void* block : blocks) {
                    unsigned char resident = 0;
                    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
                    kept += mincore(reinterpret_cast<void*>(start), page, &resident) == 0 ? 1 : 0;
                }
            }
            std::fprintf(stderr, "kept %d of %d\n", kept, kCount);
            std::exit(kept == kCount ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A block asked for while only a bigger one is kept takes that one when a
// fresh mapping would first have to unmap it: the kept memory is reused
// instead of handed back and faulted in anew.
TEST(KeptBlocks, ABiggerKeptBlockServesWhenNoFreshOneFits) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer provides its own allocation functions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool reused = false;
            {
                const TraceMemoryRelease::Work work;
                void* big = ::operator new (std::size_t{24} << 20);
                ::operator delete(big);
                void* small = ::operator new (std::size_t{4} << 20);
                reused = small == big;
                ::operator delete(small);
            }
            std::fprintf(stderr, "reused %d\n", reused);
            std::exit(reused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// While work goes on, a megabyte block of the C allocator (a decoded
// 512-pixel image, its copy) freed and asked for again is the same memory,
// already in place: no fresh mapping to fault in page by page, and none
// unmapped.
TEST(KeptBlocks, DecodedImageSizedBlocksAreReusedWhileWorking) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer provides its own allocation functions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr std::size_t kSize = std::size_t{1} << 20;
            long faults = 0;
            {
                const TraceMemoryRelease::Work work;
                // A thread of its own, as a worker's: its heap starts small.
                std::thread([&] {
                    void* small = std::malloc(64);  // sets the thread's heap up
                    void* first = std::malloc(kSize);
                    touch(first, kSize);
                    std::free(first);
                    const long before = minorFaults();
                    void* second = std::malloc(kSize);
                    touch(second, kSize);
                    faults = minorFaults() - before;
                    std::free(second);
                    std::free(small);
                }).join();
            }
            std::fprintf(stderr, "faults %ld\n", faults);
            std::exit(faults < 32 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Threads alive at once, working one after another (as a batch's workers,
// trace threads and pools do), share heaps: once the work ends the process
// keeps far less than a heap for each of them.
TEST(KeptBlocks, ManyThreadsShareFewHeaps) {
#if PLUMET_SANITIZED
    GTEST_SKIP() << "the sanitizer provides its own allocation functions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int threads = 4 * std::max(1, int(std::thread::hardware_concurrency()));
            constexpr std::size_t kBlock = std::size_t{1} << 20;  // a decoded 512-pixel image
            constexpr int kBlocks = 4;
            const double before = residentMiB();
            {
                const TraceMemoryRelease::Work work;
                std::mutex turn;
                std::atomic<int> attached{0};
                std::atomic<int> done{0};
                std::vector<std::thread> all;
                for (int t = 0; t < threads; ++t)
                    all.emplace_back([&] {
                        void* first = std::malloc(64);  // takes this thread's heap
                        ++attached;
                        while (attached < threads) std::this_thread::yield();
                        {
                            const std::lock_guard<std::mutex> hold(turn);
                            void* blocks[kBlocks];
                            for (void*& block : blocks) {
                                block = std::malloc(kBlock);
                                touch(block, kBlock);
                            }
                            for (void* block : blocks) std::free(block);
                        }
                        ++done;
                        while (done < threads) std::this_thread::yield();
                        std::free(first);
                    });
                for (std::thread& thread : all) thread.join();
            }
            const double kept = residentMiB() - before;
            const double worked = double(kBlock * kBlocks) / double(1 << 20);
            std::fprintf(stderr, "%d threads, %.0f MiB kept (%.0f MiB each worked)\n", threads, kept, worked);
            std::exit(kept < worked * threads * 3 / 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
