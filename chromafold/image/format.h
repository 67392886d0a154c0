// Read access to RGBA8 pixel buffers: four bytes a pixel (red, green, blue,
// alpha), rows top to bottom without padding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace chromafold::image::format {

// An owned RGBA8 image.
struct Rgba8Image {
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
    uint64_t width = 0;
    uint64_t height = 0;
};

// Pixel (x, y) as one value, red in the lowest byte and alpha in the
// highest. Throws std::out_of_range when the pixel lies outside the buffer.
uint32_t get_pixel(std::span<const uint8_t> pixels, uint64_t width, uint64_t x, uint64_t y);

// The same from a pixel index, without checks (for inner loops that have
// checked the buffer size once).
inline uint32_t pixel_at(const uint8_t* pixels, uint64_t index) {
    const uint8_t* p = pixels + index * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint8_t red(uint32_t c) {
    return static_cast<uint8_t>(c);
}
inline uint8_t green(uint32_t c) {
    return static_cast<uint8_t>(c >> 8);
}
inline uint8_t blue(uint32_t c) {
    return static_cast<uint8_t>(c >> 16);
}
inline uint8_t alpha(uint32_t c) {
    return static_cast<uint8_t>(c >> 24);
}

// Grey level floor((r + g + b) / 3) of an RGBA value.
inline uint8_t grey(uint32_t c) {
    const uint32_t sum = static_cast<uint32_t>(red(c)) + green(c) + blue(c);
    return static_cast<uint8_t>((sum * 0xAAABu) >> 17);  // exact for sums up to 765
}

}  // namespace chromafold::image::format
