#include "prepass/prepass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace shapewell::prepass {
namespace {

constexpr int kLineDistance = 48;

inline bool opaque(const uint8_t* px) {
    return px[3] >= 128;
}

inline int l1(const uint8_t* a, Rgba b) {
    return std::abs(int{a[0]} - int{b.r}) + std::abs(int{a[1]} - int{b.g}) + std::abs(int{a[2]} - int{b.b});
}

// Rounds half away from zero and saturates into 1 .. 2^63.
uint64_t scaled_side(uint64_t side, double factor) {
    const double v = std::round(factor * static_cast<double>(side));
    if (!(v < 9.2e18)) return uint64_t{1} << 63;
    return std::max<uint64_t>(static_cast<uint64_t>(v), 1);
}

// Insertion sort for the at most nine samples of a block.
void sort_small(uint8_t* v, int n) {
    for (int i = 1; i < n; ++i) {
        const uint8_t x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

struct Bin {
    uint32_t key, count, r, g, b;
};

inline uint32_t colour_key(const uint8_t* px) {
    return (uint32_t{px[0]} >> 3) * 1024 + (uint32_t{px[1]} >> 3) * 32 + (uint32_t{px[2]} >> 3);
}

struct Taps {
    uint64_t index[4];
    double weight[4];
    double wsum;  // the weights summed in order
};

double cubic_weight(double d) {
    if (d < 1.0) return 1.5 * d * d * d - 2.5 * d * d + 1.0;
    if (d < 2.0) return -0.5 * d * d * d + 2.5 * d * d - 4.0 * d + 2.0;
    return 0.0;
}

std::vector<Taps> make_taps(uint64_t n, uint64_t n_out, double factor) {
    std::vector<Taps> taps(n_out);
    const int64_t last = static_cast<int64_t>(n) - 1;
    for (uint64_t j = 0; j < n_out; ++j) {
        const double c = (static_cast<double>(j) + 0.5) / factor - 0.5;
        const double b = std::floor(c);
        for (int k = -1; k <= 2; ++k) {
            const double pos = b + k;
            taps[j].weight[k + 1] = cubic_weight(std::fabs(c - pos));
            const int64_t i = std::clamp(static_cast<int64_t>(pos), int64_t{0}, last);
            taps[j].index[k + 1] = static_cast<uint64_t>(i);
        }
        double wsum = 0.0;
        for (int k = 0; k < 4; ++k) wsum += taps[j].weight[k];
        taps[j].wsum = wsum;
    }
    return taps;
}

// One output value: the normalised weighted sum of the four taps.
inline float apply_taps(const Taps& t, const float* base, uint64_t sample_stride) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += t.weight[k] * static_cast<double>(base[t.index[k] * sample_stride]);
    const double wsum = t.wsum;
    if (wsum == 0.0) return base[t.index[1] * sample_stride];  // the kernel sums to 1; never hit
    return static_cast<float>(sum / wsum);
}

}  // namespace

// Median of the opaque pixels of each 3 x 3 block, per channel, for pixels
// that neither are transparent nor continue a line.
ImageRecord median_denoise(const ImageRecord& src, const CancelFlag& cancel) {
    ImageRecord dst = src;
    const uint64_t w = src.width, h = src.height;
    uint8_t r[9], g[9], b[9];
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return {};
        for (uint64_t x = 0; x < w; ++x) {
            const uint8_t* px = src.pixel(x, y);
            if (!opaque(px) || is_line_pixel(src, x, y, src.rgba(x, y))) continue;
            int n = 0;
            for (uint64_t yy = y > 0 ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy) {
                for (uint64_t xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) {
                    const uint8_t* q = src.pixel(xx, yy);
                    if (!opaque(q)) continue;
                    r[n] = q[0];
                    g[n] = q[1];
                    b[n] = q[2];
                    ++n;
                }
            }
            if (n < 5) continue;
            sort_small(r, n);
            sort_small(g, n);
            sort_small(b, n);
            uint8_t* out = dst.pixels.data() + (y * w + x) * 4;
            out[0] = r[n / 2];
            out[1] = g[n / 2];
            out[2] = b[n / 2];
        }
    }
    return dst;
}

// Replaces a pixel by the mean of the colour key that strictly outnumbers
// its own in the 5 x 5 block (ties between other keys: the smaller key).
ImageRecord dominant_denoise(const ImageRecord& src, const CancelFlag& cancel) {
    ImageRecord dst = src;
    const uint64_t w = src.width, h = src.height;
    std::vector<Bin> hist;
    hist.reserve(25);
    for (uint64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return {};
        for (uint64_t x = 0; x < w; ++x) {
            const uint8_t* px = src.pixel(x, y);
            if (!opaque(px) || is_line_pixel(src, x, y, src.rgba(x, y))) continue;
            hist.clear();
            for (uint64_t yy = y > 1 ? y - 2 : 0; yy <= std::min(y + 2, h - 1); ++yy) {
                for (uint64_t xx = x > 1 ? x - 2 : 0; xx <= std::min(x + 2, w - 1); ++xx) {
                    const uint8_t* q = src.pixel(xx, yy);
                    if (!opaque(q)) continue;
                    const uint32_t key = colour_key(q);
                    auto it =
                        std::find_if(hist.begin(), hist.end(), [&](const Bin& e) { return e.key == key; });
                    if (it == hist.end()) {
                        hist.push_back({key, 1, q[0], q[1], q[2]});
                    } else {
                        ++it->count;
                        it->r += q[0];
                        it->g += q[1];
                        it->b += q[2];
                    }
                }
            }
            const uint32_t own_key = colour_key(px);
            uint32_t own_count = 0;
            const Bin* best = nullptr;
            for (const Bin& e : hist) {
                if (e.key == own_key) own_count = e.count;
                if (!best || e.count > best->count || (e.count == best->count && e.key < best->key))
                    best = &e;
            }
            if (!best || best->key == own_key || best->count <= own_count || best->count == 0) continue;
            uint8_t* out = dst.pixels.data() + (y * w + x) * 4;
            out[0] = static_cast<uint8_t>(best->r / best->count);
            out[1] = static_cast<uint8_t>(best->g / best->count);
            out[2] = static_cast<uint8_t>(best->b / best->count);
        }
    }
    return dst;
}

std::pair<uint64_t, uint64_t> prepared_size(uint64_t width, uint64_t height, double factor) {
    if (!std::isfinite(factor) || factor <= 1.0 || width == 0 || height == 0) return {width, height};
    return {scaled_side(width, factor), scaled_side(height, factor)};
}

bool is_line_pixel(const ImageRecord& image, uint64_t x, uint64_t y, Rgba pixel) {
    static constexpr int kDirs[4][4] = {{-1, 0, 1, 0}, {0, -1, 0, 1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}};
    const int64_t w = static_cast<int64_t>(image.width), h = static_cast<int64_t>(image.height);
    const int64_t xi = static_cast<int64_t>(x), yi = static_cast<int64_t>(y);
    for (const auto& d : kDirs) {
        const int64_t ax = xi + d[0], ay = yi + d[1], bx = xi + d[2], by = yi + d[3];
        if (ax < 0 || ay < 0 || bx < 0 || by < 0 || ax >= w || bx >= w || ay >= h || by >= h) continue;
        const uint8_t* a = image.pixel(static_cast<uint64_t>(ax), static_cast<uint64_t>(ay));
        const uint8_t* b = image.pixel(static_cast<uint64_t>(bx), static_cast<uint64_t>(by));
        if (opaque(a) && opaque(b) && l1(a, pixel) <= kLineDistance && l1(b, pixel) <= kLineDistance)
            return true;
    }
    return false;
}

namespace {

// std::round clamped to 0 ... 255, without a library call or a branch per
// value. The values are weighted sums of bytes, finite and far inside the
// int range. Adding 0.5 in double is safe for a value that came from a
// float: a float below a half-integer sits at least 2^-25 under it, far
// more than the sum's rounding error, so the sum never reaches the next
// integer early; truncation then rounds every value above zero as
// std::round does, and the clamp takes everything else to 0 or 255.
uint8_t rounded_byte(float v) {
    int i = static_cast<int>(static_cast<double>(v) + 0.5);
    i = i < 0 ? 0 : i;
    i = i > 255 ? 255 : i;
    return static_cast<uint8_t>(i);
}

}  // namespace

void resample_bicubic(const std::vector<float>& src, std::vector<float>& dst, uint64_t lines, uint64_t n,
                      uint64_t n_out, double factor, bool along_rows, const CancelFlag& cancel) {
    dst.assign(lines * n_out * 4, 0.0f);
    if (lines == 0 || n == 0 || n_out == 0) return;
    const std::vector<Taps> taps = make_taps(n, n_out, factor);
    if (along_rows) {
        for (uint64_t line = 0; line < lines; ++line) {
            if (cancel.cancelled()) return;
            const float* in = src.data() + line * n * 4;
            float* out = dst.data() + line * n_out * 4;
            for (uint64_t j = 0; j < n_out; ++j)
                for (uint64_t ch = 0; ch < 4; ++ch) out[j * 4 + ch] = apply_taps(taps[j], in + ch, 4);
        }
    } else {
        // Columns are the lines: walk output rows so that every tap reads a
        // contiguous input row.
        for (uint64_t j = 0; j < n_out; ++j) {
            if (cancel.cancelled()) return;
            float* out = dst.data() + j * lines * 4;
            for (uint64_t line = 0; line < lines; ++line)
                for (uint64_t ch = 0; ch < 4; ++ch)
                    out[line * 4 + ch] = apply_taps(taps[j], src.data() + line * 4 + ch, lines * 4);
        }
    }
}

ImageRecord run(const ImageRecord& image, uint8_t denoise, double factor, const CancelFlag& cancel) {
    // The input itself when nothing is denoised: it is read, not copied.
    ImageRecord denoised;
    const bool denoising = denoise != 0 && image.width >= 3 && image.height >= 3;
    if (denoising) {
        denoised = median_denoise(image, cancel);
        if (denoise >= 2 && !cancel.cancelled()) denoised = dominant_denoise(denoised, cancel);
        if (cancel.cancelled()) return {};
    }
    const ImageRecord& img = denoising ? denoised : image;

    if (!std::isfinite(factor) || factor <= 1.0 || img.width == 0 || img.height == 0)
        return denoising ? std::move(denoised) : image;
    const auto [w2, h2] = prepared_size(img.width, img.height, factor);

    std::vector<float> wide;
    {
        const std::vector<float> plane(img.pixels.begin(), img.pixels.end());
        resample_bicubic(plane, wide, img.height, img.width, w2, factor, true, cancel);
    }
    if (cancel.cancelled()) return {};

    // Vertical pass straight into bytes, one output row at a time, so no
    // float plane of the final size is ever held.
    ImageRecord out;
    out.width = w2;
    out.height = h2;
    out.pixels.resize(w2 * h2 * 4);
    const std::vector<Taps> taps = make_taps(img.height, h2, factor);
    const uint64_t row = w2 * 4;
    std::vector<float> values(row);
    for (uint64_t j = 0; j < h2; ++j) {
        if (cancel.cancelled()) return {};
        uint8_t* dst = out.pixels.data() + j * row;
        const Taps& t = taps[j];
        // apply_taps spelled out for a whole row: the same sums in the same
        // order, with the four input rows and the weight sum fixed.
        const double wsum = t.wsum;
        if (wsum == 0.0) {
            for (uint64_t i = 0; i < row; ++i) dst[i] = rounded_byte(apply_taps(t, wide.data() + i, row));
            continue;
        }
        const float* r0 = wide.data() + t.index[0] * row;
        const float* r1 = wide.data() + t.index[1] * row;
        const float* r2 = wide.data() + t.index[2] * row;
        const float* r3 = wide.data() + t.index[3] * row;
        const double w0 = t.weight[0], w1 = t.weight[1], w2w = t.weight[2], w3 = t.weight[3];
        // Two plain loops, so that each runs without a branch per value.
        for (uint64_t i = 0; i < row; ++i) {
            double sum = 0.0;
            sum += w0 * static_cast<double>(r0[i]);
            sum += w1 * static_cast<double>(r1[i]);
            sum += w2w * static_cast<double>(r2[i]);
            sum += w3 * static_cast<double>(r3[i]);
            values[i] = static_cast<float>(sum / wsum);
        }
        for (uint64_t i = 0; i < row; ++i) dst[i] = rounded_byte(values[i]);
    }
    return out;
}

}  // namespace shapewell::prepass
