// The band along region borders that the gradient driver keeps out of its
// samples, over labels of any width: whole, or a row at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace shapewell::colorfit::gradient {

// Row y of the band for a border width of 1 (width at least 1): 1 where
// a label of the 8-neighbourhood inside the image differs. One loop over
// the row compares all eight side by side.
template <class Label>
inline void band_row(const Label* labels, uint64_t width, uint64_t height, uint64_t y, uint8_t* out) {
    const uint64_t w = width;
    const Label* r = labels + y * w;
    // A missing row above or below is stood in for by the row itself,
    // whose comparisons the row's own already cover.
    const Label* u = y > 0 ? r - w : r;
    const Label* d = y + 1 < height ? r + w : r;
    if (w == 1) {
        out[0] = static_cast<uint8_t>((u[0] != r[0]) | (d[0] != r[0]));
        return;
    }
    out[0] = static_cast<uint8_t>((r[1] != r[0]) | (u[0] != r[0]) | (u[1] != r[0]) | (d[0] != r[0]) |
                                  (d[1] != r[0]));
    for (uint64_t x = 1; x + 1 < w; ++x) {
        const Label c = r[x];
        out[x] = static_cast<uint8_t>((r[x - 1] != c) | (r[x + 1] != c) | (u[x - 1] != c) | (u[x] != c) |
                                      (u[x + 1] != c) | (d[x - 1] != c) | (d[x] != c) | (d[x + 1] != c));
    }
    const uint64_t e = w - 1;
    out[e] = static_cast<uint8_t>((r[e - 1] != r[e]) | (u[e - 1] != r[e]) | (u[e] != r[e]) |
                                  (d[e - 1] != r[e]) | (d[e] != r[e]));
}

template <class Label>
inline std::vector<uint8_t> band_of(const Label* labels, uint64_t width, uint64_t height,
                                    uint8_t border_width) {
    const uint64_t n = width * height;
    std::vector<uint8_t> band(n, 0);
    if (border_width == 0 || n == 0) return band;
    for (uint64_t y = 0; y < height; ++y) band_row(labels, width, height, y, band.data() + y * width);

    // Each further step: the 3x3 neighbourhood of the band so far, taken
    // along rows and then along columns.
    std::vector<uint8_t> across(border_width > 1 ? n : 0);
    for (int round = 1; round < border_width; ++round) {
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t* in = band.data() + y * width;
            uint8_t* out = across.data() + y * width;
            for (uint64_t x = 0; x < width; ++x) out[x] = in[x];
            for (uint64_t x = 1; x < width; ++x) out[x] |= in[x - 1];
            for (uint64_t x = 0; x + 1 < width; ++x) out[x] |= in[x + 1];
        }
        for (uint64_t y = 0; y < height; ++y) {
            uint8_t* out = band.data() + y * width;
            const uint8_t* mid = across.data() + y * width;
            for (uint64_t x = 0; x < width; ++x) out[x] = mid[x];
            if (y > 0) {
                const uint8_t* up = across.data() + (y - 1) * width;
                for (uint64_t x = 0; x < width; ++x) out[x] |= up[x];
            }
            if (y + 1 < height) {
                const uint8_t* down = across.data() + (y + 1) * width;
                for (uint64_t x = 0; x < width; ++x) out[x] |= down[x];
            }
        }
    }
    return band;
}

// The band one row at a time for the passes over the labels: for a border
// width of 1 straight from the label rows around it, so that no band of the
// image's size is written; wider borders read the whole band.
template <class Label>
class BandRows {
public:
    BandRows(const Label* labels, uint64_t width, uint64_t height, uint8_t border_width)
        : labels_(labels), width_(width), height_(height), border_(border_width), row_(width, 0) {
        if (border_width > 1) whole_ = band_of(labels, width, height, border_width);
    }

    // The band of row y, valid until the next call.
    const uint8_t* row(uint64_t y) {
        if (border_ > 1) return whole_.data() + y * width_;
        uint8_t* out = row_.data();
        if (border_ == 1) band_row(labels_, width_, height_, y, out);
        return out;  // zeros for no border
    }

private:
    const Label* labels_;
    uint64_t width_, height_;
    uint8_t border_;
    std::vector<uint8_t> row_, whole_;
};

}  // namespace shapewell::colorfit::gradient
