// Appending one fitted boundary segment to a subpath, forward or reversed.
#pragma once

#include "ir/records.h"

namespace shapewell::mosaic {

// Curves: reversed means the curves in reverse order, each with its four
// points reversed; with `start` a MoveTo to the first curve's start, then
// one CubicTo per curve; no curve appends nothing. Polyline: fewer than two
// points append nothing; otherwise (reversed when not forward) a MoveTo to
// the first point with `start`, then a LineTo per later point; without
// `start` the first point is skipped, as it is where the subpath already is.
void append_fitted(const FittedPath& path, bool forward, bool start, ir::Subpath& subpath);

}  // namespace shapewell::mosaic
