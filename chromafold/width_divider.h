// Division of 32-bit pixel indices by the image width without a hardware
// divide (Lemire, Kaser and Kurz, "Faster remainder by direct computation"):
// exact for every 32-bit dividend and every width from 1 to 2^32, as the
// rounded-up inverse errs by less than 2^-32.
#pragma once

#include <cstdint>

namespace chromafold {

class WidthDivider {
public:
    WidthDivider() = default;
    explicit WidthDivider(uint64_t d) : d_(d), m_(d > 1 ? ~uint64_t{0} / d + 1 : 0) {}
    uint32_t quotient(uint32_t n) const {
        if (d_ <= 1) return n;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(m_) * n) >> 64);
    }
    uint32_t remainder(uint32_t n) const {
        if (d_ <= 1) return 0;
        const uint64_t low = m_ * n;
        return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
    }

private:
    uint64_t d_ = 1;
    uint64_t m_ = 0;
};

}  // namespace chromafold
