/*
 * Checks the global operator new in a build with PLUMET_LARGE_PAGES; without that macro no test
 * here is compiled. The tests allocate through plain new or containers, then look at what came
 * back: contents, alignment, the kernel's flags for the mapping, and the failure of impossible
 * sizes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#ifdef PLUMET_LARGE_PAGES

namespace {

TEST(LargePages, BlocksOfEverySizeAreWholeAndWritable) {
    // The sizes lie on both sides of 1 MiB and on it, and 3 MiB + 5 is no whole number of pages.
    for (const std::size_t size : {std::size_t{1}, std::size_t{100} << 10, (std::size_t{1} << 20) - 1,
                                   std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        std::vector<uint8_t> block(size, 0xAB);
        EXPECT_EQ(block.front(), 0xAB) << size;
        EXPECT_EQ(block.back(), 0xAB) << size;
        std::memset(block.data(), 1, size);
        EXPECT_EQ(block[size / 2], 1) << size;
    }
}

TEST(LargePages, LargeBlocksStartOnAHugePage) {
    void* block = ::operator new (std::size_t{3} << 20);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t{2} << 20), 0u);
    ::operator delete(block);
}

// The VmFlags line of the mapping holding the address, empty if none does.
std::string mapping_flags(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping's first line looks like "7f00-7f10 rw-p". Detail lines such as "Size:" fail
        // this parse and belong to the mapping last seen.
        if (head >> std::hex >> begin >> dash >> end && dash == '-' && head.peek() == ' ') {
            inside = begin <= wanted && wanted < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

TEST(LargePages, HeapGrowthIsAdvisedForHugePages) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) GTEST_SKIP();
    // Far more than one growth step of blocks that come from the heap.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    for (int i = 0; i < 1000; ++i) blocks.emplace_back(new uint8_t[std::size_t{100} << 10]);
    const void* last = blocks.back().get();
    // A block below the program break comes from the heap. One mapped on its own would say nothing
    // about heap growth.
    ASSERT_LT(reinterpret_cast<std::uintptr_t>(last), reinterpret_cast<std::uintptr_t>(sbrk(0)));
    const std::string flags = mapping_flags(last);
    // The leading space makes the match start at the beginning of a flag.
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(LargePages, ImpossibleSizesFailInsteadOfWrapping) {
    // Adding even 32 bytes for a header or rounding would wrap this size round to 15, a request
    // that could succeed.
    volatile std::size_t near_max = std::numeric_limits<std::size_t>::max() - 16;  // a run-time size
    const std::size_t huge = near_max;
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
}

}  // namespace

#endif
