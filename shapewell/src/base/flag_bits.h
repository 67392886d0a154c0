// Flags kept one per byte (0 or 1), gathered 64 at a time into a word so
// that a loop over the set ones costs a step per set flag.
#pragma once

#include <cstdint>
#include <cstring>

namespace shapewell::base {

// flags[0..63] as the bits of one word, flag k to bit k: eight flags per
// multiply.
inline uint64_t flag_word(const uint8_t* flags) {
    uint64_t bits = 0;
    for (int j = 0; j < 8; ++j) {
        uint64_t word;
        std::memcpy(&word, flags + 8 * j, 8);
        bits |= ((word * 0x0102040810204080ull) >> 56) << (8 * j);
    }
    return bits;
}

}  // namespace shapewell::base
