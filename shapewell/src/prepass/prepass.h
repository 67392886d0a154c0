// Prepass: optional noise removal (level 1 median, level 2 median then
// dominant colour) and bicubic enlargement, run on the image before a
// front end segments it. Transparent pixels (alpha below 128) are never
// changed by the noise removal and never serve as samples.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ir/records.h"
#include "session/stages.h"

namespace shapewell::prepass {

// A new image: denoised when `denoise` > 0 and both sides are at least 3,
// then enlarged to round(factor x size) (at least 1) when factor is finite
// and above 1. The input is never changed. Once `cancel` is set it gives
// up within a row: an empty image.
ImageRecord run(const ImageRecord& image, uint8_t denoise, double factor,
                const CancelFlag& cancel = CancelFlag());

// The two noise-removal stages `run` uses: level 1 is the median stage,
// level 2 the median stage followed by the dominant-colour stage. Each
// reads its input and writes a copy; pixels that are transparent or
// continue a line are kept.
// Median: per channel, the median of the opaque pixels of the 3 x 3 block
// (at least 5 of them, else the pixel is kept). Both give an empty image
// once `cancel` is set.
ImageRecord median_denoise(const ImageRecord& image, const CancelFlag& cancel = CancelFlag());
// Dominant colour: the mean of the 15-bit colour key that strictly
// outnumbers the pixel's own in the 5 x 5 block (equal counts: smaller key).
ImageRecord dominant_denoise(const ImageRecord& image, const CancelFlag& cancel = CancelFlag());

// Size `run` gives for an image of width x height: round(factor x side),
// at least 1, when factor is finite and above 1 and the image is not empty;
// otherwise the size unchanged. Saturates instead of overflowing.
std::pair<uint64_t, uint64_t> prepared_size(uint64_t width, uint64_t height, double factor);

// True when, along one of the four directions through (x, y), both
// neighbours are inside, opaque and within RGB L1 distance 48 of `pixel`:
// the pixel continues a line or an area of its own colour.
bool is_line_pixel(const ImageRecord& image, uint64_t x, uint64_t y, Rgba pixel);

// Resamples `lines` lines of n samples (4 float channels each) to n_out
// samples with the a = -0.5 cubic kernel, sample centres (j + 0.5) / factor
// - 0.5, edge samples repeated, weights normalised. With `along_rows` the
// data is lines x n x 4 (rows are lines) and the output lines x n_out x 4;
// otherwise the data is n x lines x 4 (columns are lines) and the output
// n_out x lines x 4. Unfinished once `cancel` is set.
void resample_bicubic(const std::vector<float>& src, std::vector<float>& dst, uint64_t lines, uint64_t n,
                      uint64_t n_out, double factor, bool along_rows,
                      const CancelFlag& cancel = CancelFlag());

}  // namespace shapewell::prepass
