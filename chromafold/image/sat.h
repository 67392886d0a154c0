// Summed-area table of grey levels: entry (x, y) holds the sum of the grey
// values of every pixel (i, j) with i <= x and j <= y, so that the sum over
// any rectangle takes four reads. Sums are 64-bit, exact for any image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace chromafold::image::sat {

inline constexpr const char* kInvalidRectMessage = "Top left and bottom right points are invalid.";

class SummedAreaTable {
public:
    // From an RGBA8 buffer of width x height pixels, grey = floor((r+g+b)/3).
    static SummedAreaTable from_rgba(std::span<const uint8_t> pixels, uint64_t width, uint64_t height);
    // From one grey byte per pixel.
    static SummedAreaTable from_grey(std::span<const uint8_t> grey, uint64_t width, uint64_t height);

    uint64_t width() const { return width_; }
    uint64_t height() const { return height_; }
    uint64_t at(uint64_t x, uint64_t y) const { return table_[y * width_ + x]; }

    // Sum over the inclusive rectangle (x0, y0)-(x1, y1). Throws
    // std::logic_error with kInvalidRectMessage unless x0 <= x1 and y0 <= y1,
    // and std::out_of_range when it leaves the table.
    uint64_t sum(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) const;

private:
    template <class Grey>
    static SummedAreaTable build(uint64_t width, uint64_t height, Grey grey);

    std::vector<uint64_t> table_;
    uint64_t width_ = 0, height_ = 0;
};

}  // namespace chromafold::image::sat
