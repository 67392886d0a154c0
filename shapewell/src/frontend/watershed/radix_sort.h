// Stable LSD radix sort by 16-bit digits, for the large flat arrays of the
// watershed (edge orders, neighbour pairs).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace shapewell::frontend::watershed::detail {

// Sorts `items` by the digits digit_of(item, shift) for shift = first_shift,
// first_shift + 16, ... up to last_shift; equal keys keep their order. A
// digit shared by every item moves nothing and is skipped.
template <class Item, class Digit>
void radix_sort(std::vector<Item>& items, int first_shift, int last_shift, Digit digit_of) {
    const uint64_t m = items.size();
    if (m < 2 || first_shift > last_shift) return;
    std::vector<Item> other(m);
    std::vector<uint64_t> bucket(uint64_t{1} << 16);
    for (int shift = first_shift; shift <= last_shift; shift += 16) {
        std::fill(bucket.begin(), bucket.end(), 0);
        for (const Item& it : items) ++bucket[digit_of(it, shift)];
        if (std::find(bucket.begin(), bucket.end(), m) != bucket.end()) continue;
        uint64_t run = 0;
        for (uint64_t& b : bucket) run += std::exchange(b, run);
        for (const Item& it : items) other[bucket[digit_of(it, shift)]++] = it;
        items.swap(other);
    }
}

// Sorts plain 64-bit keys ascending.
inline void radix_sort_keys(std::vector<uint64_t>& keys) {
    uint64_t top = 0;
    for (uint64_t k : keys) top |= k;
    int bits = 0;
    while (bits < 64 && (top >> bits) != 0) ++bits;
    radix_sort(keys, 0, bits - 1, [](uint64_t v, int shift) { return (v >> shift) & 0xFFFF; });
}

}  // namespace shapewell::frontend::watershed::detail
