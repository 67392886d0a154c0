// Transparency probe: does an image have a transparent background? Samples
// five rows (0, h/4, h/2, 3h/4, h-1, repeats included) and answers yes once
// they hold 0.4 x width transparent pixels (alpha below 128) all together.
#pragma once

#include "ir/records.h"

namespace shapewell::frontend::watershed {

// False for an empty image; true at once for images one or two pixels wide
// (the bound is then 0).
bool probe_transparency(const ImageRecord& image);

}  // namespace shapewell::frontend::watershed
