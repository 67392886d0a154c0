/*
 * Turns grey levels into running totals, then answers rectangle sums by inclusion and exclusion.
 * Both factories check the buffer size first, because build reads through an unchecked lambda.
 * Likewise, sum checks its corners before calling at, which checks nothing.
 */
#include "chromafold/image/sat.h"

#include <stdexcept>

#include "chromafold/image/format.h"

namespace chromafold::image::sat {

template <class Grey>
SummedAreaTable SummedAreaTable::build(uint64_t width, uint64_t height, Grey grey) {
    SummedAreaTable t;
    t.width_ = width;
    t.height_ = height;
    t.table_.assign(width * height, 0);
    // Running row sum plus the entry above: one pass, no negative terms.
    for (uint64_t y = 0; y < height; ++y) {
        uint64_t row = 0;
        const uint64_t base = y * width;
        for (uint64_t x = 0; x < width; ++x) {
            row += grey(base + x);
            // Greys 1 2 over 3 4 give 1 3 over 4 10; row 0 has nothing above it.
            t.table_[base + x] = row + (y > 0 ? t.table_[base - width + x] : 0);
        }
    }
    return t;
}

SummedAreaTable SummedAreaTable::from_rgba(std::span<const uint8_t> pixels, uint64_t width, uint64_t height) {
    if (pixels.size() / 4 < width * height) throw std::out_of_range("pixel buffer smaller than the image");
    const uint8_t* data = pixels.data();
    return build(width, height, [data](uint64_t i) { return format::grey(format::pixel_at(data, i)); });
}

SummedAreaTable SummedAreaTable::from_grey(std::span<const uint8_t> grey, uint64_t width, uint64_t height) {
    if (grey.size() < width * height) throw std::out_of_range("grey buffer smaller than the image");
    const uint8_t* data = grey.data();
    return build(width, height, [data](uint64_t i) { return data[i]; });
}

uint64_t SummedAreaTable::sum(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1) const {
    if (x0 > x1 || y0 > y1) throw std::logic_error(kInvalidRectMessage);
    if (x1 >= width_ || y1 >= height_) throw std::out_of_range("rectangle outside the table");
    uint64_t s = at(x1, y1);
    // At the left edge x0 - 1 would wrap.
    if (x0 > 0) s -= at(x0 - 1, y1);
    if (y0 > 0) s -= at(x1, y0 - 1);
    // Both subtractions removed this corner block, so it is added back once: in the table 1 3 over
    // 4 10, sum(1, 1, 1, 1) is 10 - 4 - 3 + 1 = 4.
    if (x0 > 0 && y0 > 0) s += at(x0 - 1, y0 - 1);
    return s;
}

}  // namespace chromafold::image::sat
