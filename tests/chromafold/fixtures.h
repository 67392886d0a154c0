// Small bit images drawn as text: '#' set, anything else clear.
#pragma once

#include <string>
#include <vector>

#include "chromafold/binary_image.h"

namespace chromafold::test {

inline BinaryImage bits(const std::vector<std::string>& rows) {
    const uint64_t h = rows.size();
    const uint64_t w = rows.empty() ? 0 : rows.front().size();
    BinaryImage im(w, h);
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (rows[y][x] == '#') im.set(x, y);
    return im;
}

}  // namespace chromafold::test
