// BinaryImage: a width x height bit set, row-major, packed into 32-bit words
// (bit n lives in word n / 32 at bit position n % 32). Every region mask and
// cluster image in the engine is one of these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chromafold {

class BinaryImage {
public:
    BinaryImage() = default;
    BinaryImage(uint64_t width, uint64_t height)
        : words_((width * height + 31) / 32, 0u), width_(width), height_(height) {}

    uint64_t width() const { return width_; }
    uint64_t height() const { return height_; }
    uint64_t bit_count() const { return width_ * height_; }

    // Out-of-range coordinates read as unset.
    bool get(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || static_cast<uint64_t>(x) >= width_ || static_cast<uint64_t>(y) >= height_)
            return false;
        return get_index(static_cast<uint64_t>(y) * width_ + static_cast<uint64_t>(x));
    }
    void set(uint64_t x, uint64_t y, bool v = true) { set_index(y * width_ + x, v); }

    bool get_index(uint64_t n) const { return (words_[n >> 5] >> (n & 31)) & 1u; }
    void set_index(uint64_t n, bool v) {
        const uint32_t m = 1u << (n & 31);
        if (v)
            words_[n >> 5] |= m;
        else
            words_[n >> 5] &= ~m;
    }

    // The complement: every pixel set exactly where the input is clear.
    // The unused bits of the last word stay clear, so that equal images
    // compare equal.
    static BinaryImage negative(const BinaryImage& image) {
        BinaryImage out(image.width_, image.height_);
        for (size_t i = 0; i < out.words_.size(); ++i) out.words_[i] = ~image.words_[i];
        const uint64_t tail = out.bit_count() & 31;
        if (tail != 0 && !out.words_.empty()) out.words_.back() &= (1u << tail) - 1u;
        return out;
    }

    // Number of set bits.
    uint64_t count_ones() const {
        uint64_t c = 0;
        for (uint32_t w : words_) c += static_cast<uint64_t>(__builtin_popcount(w));
        return c;
    }

    const std::vector<uint32_t>& words() const { return words_; }
    std::vector<uint32_t>& words() { return words_; }

    friend bool operator==(const BinaryImage&, const BinaryImage&) = default;

private:
    std::vector<uint32_t> words_;
    uint64_t width_ = 0;
    uint64_t height_ = 0;
};

// First bit at or after n, below end, that is set (or clear) in words
// packed as above; end if none.
inline uint64_t next_bit(const uint32_t* words, uint64_t n, uint64_t end, bool set) {
    while (n < end) {
        uint32_t word = set ? words[n >> 5] : ~words[n >> 5];
        word >>= (n & 31);
        if (word != 0) return std::min(end, n + static_cast<uint64_t>(__builtin_ctz(word)));
        n = (n | 31) + 1;
    }
    return end;
}

// Up to 64 bits from bit n of words packed as above (len of them, the
// rest clear); words past word_count read as clear.
inline uint64_t bits_at(const uint32_t* words, size_t word_count, uint64_t n, uint64_t len) {
    if (len == 0) return 0;
    const uint64_t k = n >> 5;
    const unsigned shift = static_cast<unsigned>(n & 31);
    uint64_t v = words[k];
    if (k + 1 < word_count) v |= uint64_t{words[k + 1]} << 32;
    v >>= shift;
    if (shift != 0 && k + 2 < word_count) v |= uint64_t{words[k + 2]} << (64 - shift);
    return len < 64 ? v & ((uint64_t{1} << len) - 1) : v;
}

// Sets len bits from bit n in words packed as above.
inline void set_bits(std::vector<uint32_t>& words, uint64_t n, uint64_t len) {
    while (len > 0) {
        const uint64_t bit = n & 31;
        const uint64_t take = std::min<uint64_t>(32 - bit, len);
        const uint32_t mask = take == 32 ? ~0u : ((1u << take) - 1u) << bit;
        words[n >> 5] |= mask;
        n += take;
        len -= take;
    }
}

}  // namespace chromafold
