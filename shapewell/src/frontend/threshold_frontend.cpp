/*
 * Turns an RGBA image into one bit per pixel, dark or light, and the connected dark groups into
 * black regions. Segmenting refuses empty and oversized images first, because the binarizers
 * multiply width by height unchecked; it then settles transparency, fills the bits and hands them
 * to the clustering. The fixed test depends on one pixel alone and can flatten transparency as it
 * reads. The adaptive test compares a pixel with the sum of its window, so it needs an image that
 * is already flattened.
 */
#include "frontend/threshold_frontend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chromafold/clusters.h"
#include "chromafold/image/sat.h"
#include "frontend/image_limits.h"
#include "frontend/watershed/probe.h"

namespace shapewell::frontend {
namespace {

inline uint32_t grey(const uint8_t* px) {
    return (uint32_t{px[0]} + uint32_t{px[1]} + uint32_t{px[2]}) / 3;
}

// Whether one pixel is dark: grey < threshold, that is r + g + b < 3 *
// threshold (grey is the sum divided by three, rounded down). With
// `flatten`, pixels of alpha below 128 read as white, as on a flattened copy.
inline bool dark_pixel(const uint8_t* q, uint32_t threshold, bool flatten) {
    const uint32_t g = flatten && q[3] < 128 ? 255 : grey(q);
    return g < threshold;
}

// Fixed threshold a word of bits at a time: 32 pixels in, one word out.
chromafold::BinaryImage binarize_fixed(uint32_t threshold, const ImageRecord& image, bool flatten) {
    const uint64_t n = image.width * image.height;
    // Pixel p is bit p % 32 of word p / 32, counted through the whole image with no padding at row
    // ends.
    chromafold::BinaryImage bits(image.width, image.height);
    std::vector<uint32_t>& words = bits.words();
    const uint8_t* px = image.pixels.data();
    const uint64_t whole = n / 32;
#if defined(__SSE2__)
    // Four pixels per step: the channel sum against 3 * threshold in 32-bit
    // lanes, the lane signs gathered into four bits.
    const __m128i low = _mm_set1_epi32(0xff);
    // A threshold of 128 gives a limit of 384: a sum of 383 is grey 127 and dark, 384 is grey 128
    // and light. The cap loses nothing, since 256 already gives 768, above the largest possible
    // sum of 765.
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(std::min<uint32_t>(threshold, 256) * 3));
    const __m128i half = _mm_set1_epi32(128);
    const __m128i flatten_mask = _mm_set1_epi32(flatten ? -1 : 0);
    const __m128i flat_dark = _mm_set1_epi32(255 < threshold ? -1 : 0);
    for (uint64_t w = 0; w < whole; ++w) {
        const uint8_t* q = px + w * 128;
        uint32_t word = 0;
        for (int k = 0; k < 8; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
            const __m128i sum =
                _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi32(v, 8), low)),
                              _mm_and_si128(_mm_srli_epi32(v, 16), low));
            const __m128i dark = _mm_cmplt_epi32(sum, limit);
            // The logical shift leaves alpha as 0 to 255, so the signed compare holds. Without
            // flatten the zero mask leaves no lane marked as clear.
            const __m128i clear = _mm_and_si128(flatten_mask, _mm_cmplt_epi32(_mm_srli_epi32(v, 24), half));
            const __m128i result =
                _mm_or_si128(_mm_andnot_si128(clear, dark), _mm_and_si128(clear, flat_dark));
            // Lane 0 holds the earliest pixel and gives the lowest bit, so k = 7 fills bits 28 to
            // 31.
            word |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(result))) << (4 * k);
        }
        words[w] = word;
    }
#else
    for (uint64_t w = 0; w < whole; ++w) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 32; ++k)
            word |= static_cast<uint32_t>(dark_pixel(px + (w * 32 + k) * 4, threshold, flatten)) << k;
        words[w] = word;
    }
#endif
    // With 70 pixels, whole is 2 and pixels 64 to 69 become bits 0 to 5 of word 2; its higher bits
    // stay zero.
    if (n % 32 != 0) {
        uint32_t word = 0;
        for (uint64_t p = whole * 32; p < n; ++p)
            word |= static_cast<uint32_t>(dark_pixel(px + p * 4, threshold, flatten)) << (p - whole * 32);
        words[whole] = word;
    }
    return bits;
}

}  // namespace

StageInfo ThresholdFrontend::info() const {
    StageInfo i{"ThresholdFrontend", {}};
    if (mode_.kind == ThresholdMode::Kind::Fixed) {
        i.params = {0.0, static_cast<double>(mode_.threshold)};
    } else {
        i.params = {1.0, static_cast<double>(mode_.window), mode_.t};
    }
    i.params.push_back(static_cast<double>(area_threshold_));
    i.params.push_back(diagonal_ ? 1.0 : 0.0);
    return i;
}

chromafold::BinaryImage ThresholdFrontend::binarize(const ThresholdMode& mode, const ImageRecord& image) {
    if (mode.kind == ThresholdMode::Kind::Fixed) return binarize_fixed(mode.threshold, image, false);
    const uint64_t w = image.width, h = image.height;
    chromafold::BinaryImage bits(w, h);
    const uint8_t* px = image.pixels.data();
    if (w == 0 || h == 0) return bits;

    // 64-bit sums: a window sum is exact whatever its size.
    const auto sat = chromafold::image::sat::SummedAreaTable::from_rgba(image.pixels, w, h);
    uint64_t side = mode.window;
    // An 800 x 600 image gets 600 / 8 = 75. A shorter side below 16 gives 1, and the window is
    // then the pixel itself.
    if (side == 0) {
        side = std::min(w, h) / 8;
        if (side <= 1) side = 1;
    }
    // The window spans 2 * half + 1 pixels, so side 75 covers 75 but an even side of 10 covers 11.
    const uint64_t half = side / 2;
    // With NaN the comparison below is false for every pixel, so no bit is set.
    const double t = std::clamp(mode.t, 0.0, 100.0);  // NaN falls through unchanged
    const double k = 1.0 - t / 100.0;
    for (uint64_t y = 0; y < h; ++y) {
        // Comparing before subtracting keeps the unsigned value from wrapping. Both ends are
        // inclusive, and at the borders the window shrinks and count with it.
        const uint64_t y0 = y > half ? y - half : 0;
        const uint64_t y1 = std::min(y + half, h - 1);
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t x0 = x > half ? x - half : 0;
            const uint64_t x1 = std::min(x + half, w - 1);
            const double count = static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1));
            const double sum = static_cast<double>(sat.sum(x0, y0, x1, y1));
            const uint64_t p = y * w + x;
            // Multiplying by count avoids a division. With t = 15, count 9 and a window sum of
            // 900, the bound is 765: grey 80 gives 720 and is dark, grey 90 gives 810 and is
            // light.
            if (count * static_cast<double>(grey(px + p * 4)) <= k * sum) bits.set_index(p, true);
        }
    }
    return bits;
}

Result<Segmentation> ThresholdFrontend::segment(const ImageRecord& image) {
    if (image.width == 0 || image.height == 0) return TraceError::empty_image();
    if (auto refused = refuse_oversized(image.width, image.height)) return *refused;

    chromafold::BinaryImage bits;
    const bool transparent = watershed::probe_transparency(image);
    if (transparent && mode_.kind == ThresholdMode::Kind::Fixed) {
        bits = binarize_fixed(mode_.threshold, image, true);
    } else if (transparent) {
        // Transparent background: those pixels count as white.
        ImageRecord flat = image;
        // This must finish before binarize runs, since a pixel's colour also enters the window
        // sums of its neighbours.
        for (uint64_t i = 0; i + 3 < flat.pixels.size(); i += 4)
            if (flat.pixels[i + 3] < 128)
                flat.pixels[i] = flat.pixels[i + 1] = flat.pixels[i + 2] = flat.pixels[i + 3] = 255;
        bits = binarize(mode_, flat);
    } else {
        bits = binarize(mode_, image);
    }

    Segmentation seg;
    seg.width = static_cast<uint32_t>(image.width);
    seg.height = static_cast<uint32_t>(image.height);
    auto add = [&](chromafold::BinaryImage mask, const chromafold::Rect& rect) {
        Region r;
        r.mask = std::move(mask);
        r.origin_x = rect.left;
        r.origin_y = rect.top;
        r.paint = Paint::solid({0, 0, 0, 255});
        seg.regions.push_back(std::move(r));
    };
    if (!diagonal_) {
        for (chromafold::clusters::ClusterImage& c :
             chromafold::clusters::binary_image_to_cluster_images(bits, area_threshold_))
            add(std::move(c.image), c.rect);
        return seg;
    }
    // The loop keeps the temporary clustering result alive while its clusters are read. Small
    // clusters are dropped here by hand; one of exactly the area threshold stays.
    for (const chromafold::Cluster& c :
         chromafold::clusters::binary_image_to_clusters(bits, diagonal_).clusters) {
        if (c.points.size() < area_threshold_) continue;
        add(chromafold::clusters::cluster_bounding_image(c), c.rect);
    }
    return seg;
}

Result<Segmentation> ThresholdFrontend::segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                                          const StageProgress& progress) {
    Result<Segmentation> r = segment(image);
    if (!r) return r;
    // Checked once, after segmentation has finished: a cancelled run discards its result and
    // reports no progress, while an error from segment is returned first.
    if (cancel.cancelled()) return TraceError::cancelled();
    progress.report(0, 1.0f);
    return r;
}

}  // namespace shapewell::frontend
