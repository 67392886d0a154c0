#include "frontend/watershed/probe.h"

#include <cstdint>

namespace shapewell::frontend::watershed {

bool probe_transparency(const ImageRecord& image) {
    const uint64_t w = image.width, h = image.height;
    if (w == 0 || h == 0) return false;
    // The bound is computed in single precision on purpose: 2w as float
    // times the float nearest 0.2, truncated.
    const float bound_f = static_cast<float>(2 * w) * 0.2f;
    const uint64_t bound = static_cast<uint64_t>(bound_f);
    const uint64_t rows[5] = {0, h / 4, h / 2, (3 * h) / 4, h - 1};
    uint64_t count = 0;
    for (uint64_t y : rows) {
        const uint8_t* row = image.pixels.data() + y * w * 4;
        for (uint64_t x = 0; x < w; ++x) {
            if (row[x * 4 + 3] < 128) ++count;
            if (count >= bound) return true;
        }
    }
    return false;
}

}  // namespace shapewell::frontend::watershed
