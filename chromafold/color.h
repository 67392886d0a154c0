// Colour comparison of the colour clustering: channels compared after
// dropping low bits, alpha ignored.
#pragma once

#include <cstdint>

namespace chromafold::color {

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

inline Rgba8 unpack(uint32_t c) {
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
            static_cast<uint8_t>(c >> 24)};
}
inline uint32_t pack(Rgba8 c) {
    return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
           static_cast<uint32_t>(c.a) << 24;
}

// Red, green and blue each within `tolerance` after a right shift by
// `shift` (0..7).
inline bool same_color(uint32_t a, uint32_t b, int shift, uint32_t tolerance) {
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t va = static_cast<int32_t>((a >> (8 * ch)) & 0xFFu) >> shift;
        const int32_t vb = static_cast<int32_t>((b >> (8 * ch)) & 0xFFu) >> shift;
        const uint32_t d = static_cast<uint32_t>(va > vb ? va - vb : vb - va);
        if (d > tolerance) return false;
    }
    return true;
}

}  // namespace chromafold::color
