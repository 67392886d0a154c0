/*
 * Bounds-checked pixel read that leaves the byte assembly to the unchecked pixel_at.
 */
#include "chromafold/image/format.h"

#include <stdexcept>

namespace chromafold::image::format {

uint32_t get_pixel(std::span<const uint8_t> pixels, uint64_t width, uint64_t x, uint64_t y) {
    // In 128 bits, y * width cannot wrap and slip past the size check.
    const unsigned __int128 offset = (static_cast<unsigned __int128>(y) * width + x) * 4;
    if (x >= width || offset + 4 > pixels.size()) throw std::out_of_range("pixel outside the image");
    return pixel_at(pixels.data(), static_cast<uint64_t>(offset / 4));
}

}  // namespace chromafold::image::format
