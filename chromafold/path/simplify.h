// Outline simplification on the pixel lattice: staircase removal and the
// area simplification that drops points lying close to the line between
// their neighbours.
#pragma once

#include <span>

#include "chromafold/binary_image.h"
#include "chromafold/path/types.h"

namespace chromafold::path::simplify {

// The boundary walk of `image`; with `simplify`, staircases removed and then
// simplify_by_area applied.
PixelPath outline_to_path(const BinaryImage& image, bool clockwise, bool simplify);

// The forms below write into `out` (cleared first) and keep their working
// buffers per thread, so that a caller converting many outlines reuses its
// memory instead of allocating it for each.
void outline_to_path(const BinaryImage& image, bool clockwise, bool simplify, PixelPath& out);

// Drops the inner corner of every one-pixel step of a walked path (the outer
// one on the walk's own side is kept) and every collinear point next to a
// unit step. First and last point always stay; decisions look at the
// unfiltered neighbours.
PixelPath remove_staircases(std::span<const LatticePoint> points, bool clockwise);
void remove_staircases(std::span<const LatticePoint> points, bool clockwise, PixelPath& out);

// Keeps p[0]; walking j forward from an anchor a, when some point between a
// and j lies far enough from the line p[a]p[j] (Heron area^2 / base >= 1.0)
// keeps p[j-1] and makes it the anchor; always keeps the last point. NaN
// penalties (zero base) are ignored. Empty gives empty, one point gives it
// twice, two points are returned as they are.
PixelPath simplify_by_area(std::span<const LatticePoint> points);
void simplify_by_area(std::span<const LatticePoint> points, PixelPath& out);

}  // namespace chromafold::path::simplify
