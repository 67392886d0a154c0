// Boundary walk: bit image in, the corner points of the boundary of its first
// shape (the one holding the first set pixel in row-major order) out, as a
// closed lattice path starting at that pixel's top-left corner.
#pragma once

#include <cstdint>

#include "chromafold/binary_image.h"
#include "chromafold/path/types.h"

namespace chromafold::path::walker {

inline constexpr const char* kStuckMessage =
    "STUCK: shape should be broken down first without diagonally connected component";
inline constexpr const char* kNoWayMessage = "no way to go?";

// Steps after which a walk counts as circling. A genuine boundary uses every
// lattice edge at most once per direction, so the bound is the number of
// directed lattice edges of the image, and never below one million.
uint64_t step_limit(uint64_t width, uint64_t height);

// Clockwise (on screen, y downward) tries up, right, down, left at each
// point; counter-clockwise left, down, right, up. Only direction changes are
// recorded. An image without set pixels gives an empty path. Throws
// std::runtime_error with kStuckMessage when the walk circles and with
// kNoWayMessage when it finds no way on.
PixelPath walk_boundary(const BinaryImage& image, bool clockwise);

// The same walk into `out` (cleared first), so that a caller walking many
// outlines reuses one buffer.
void walk_boundary(const BinaryImage& image, bool clockwise, PixelPath& out);

}  // namespace chromafold::path::walker
