// Small RGBA images built in code for the front-end tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ir/records.h"

namespace frontend_test {

// Pixels are stored row by row, four bytes each in the order red, green, blue, alpha.
inline shapewell::ImageRecord filled(uint64_t w, uint64_t h, shapewell::Rgba c) {
    shapewell::ImageRecord img;
    img.width = w;
    img.height = h;
    img.pixels.resize(w * h * 4);
    for (uint64_t i = 0; i < w * h; ++i) {
        img.pixels[i * 4] = c.r;
        img.pixels[i * 4 + 1] = c.g;
        img.pixels[i * 4 + 2] = c.b;
        img.pixels[i * 4 + 3] = c.a;
    }
    return img;
}

inline shapewell::ImageRecord painted(uint64_t w, uint64_t h,
                                      const std::function<shapewell::Rgba(uint64_t, uint64_t)>& f) {
    // The first fill sizes the buffer; its colour does not matter because the loop overwrites each
    // pixel.
    shapewell::ImageRecord img = filled(w, h, {});
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) {
            const shapewell::Rgba c = f(x, y);
            // In an image 5 wide, pixel (2, 1) starts at byte (1 * 5 + 2) * 4 = 28.
            uint8_t* p = img.pixels.data() + (y * w + x) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    return img;
}

// One character per pixel: each row a string, the legend maps characters to colours.
inline shapewell::ImageRecord from_rows(const std::vector<std::string>& rows,
                                        const std::function<shapewell::Rgba(char)>& legend) {
    // The first row sets the width, so no later row may be shorter. An empty list gives a 0 by 0
    // image without touching rows[0].
    const uint64_t h = rows.size(), w = h ? rows[0].size() : 0;
    return painted(w, h, [&](uint64_t x, uint64_t y) { return legend(rows[y][x]); });
}

// Does no range check: x and y must lie inside the image, and an x past the width would land in a
// following row.
inline void put(shapewell::ImageRecord& img, uint64_t x, uint64_t y, shapewell::Rgba c) {
    uint8_t* p = img.pixels.data() + (y * img.width + x) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Image coordinates of a region's set bits, in row-major mask order.
inline std::vector<std::pair<int64_t, int64_t>> region_pixels(const shapewell::Region& r) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (uint64_t y = 0; y < r.mask.height(); ++y)
        for (uint64_t x = 0; x < r.mask.width(); ++x)
            if (r.mask.get(static_cast<int64_t>(x), static_cast<int64_t>(y)))
                out.emplace_back(static_cast<int64_t>(x) + r.origin_x, static_cast<int64_t>(y) + r.origin_y);
    return out;
}

// Deterministic pseudo-random bytes (xorshift) for property checks.
struct Rng {
    uint64_t s;
    // The + 1 gives seed 0 a state of 1; from a state of 0 xorshift would return 0 for ever.
    explicit Rng(uint64_t seed) : s(seed * 2654435761u + 1) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
};

}  // namespace frontend_test
