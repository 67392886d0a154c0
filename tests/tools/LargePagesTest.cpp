#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#ifdef PLUMET_LARGE_PAGES

namespace {

TEST(LargePages, BlocksOfEverySizeAreWholeAndWritable) {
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
    void* block = ::operator new(std::size_t{3} << 20);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t{2} << 20), 0u);
    ::operator delete(block);
}

TEST(LargePages, ImpossibleSizesFailInsteadOfWrapping) {
    volatile std::size_t near_max = std::numeric_limits<std::size_t>::max() - 16;  // a run-time size
    const std::size_t huge = near_max;
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
}

}  // namespace

#endif
