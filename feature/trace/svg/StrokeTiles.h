#pragma once

#include <QRect>
#include <vector>

#include "trace/records/CancelToken.h"

class QPainter;
class QPainterPath;

// A stroke drawn into an image a tile at a time, pixel for pixel as one
// drawPath with the painter's pen draws it: each tile takes one call over
// the pieces of the path that can reach it, so Qt's own stroker makes every
// join, cap and hole, and no pixel is painted twice. A subpath is cut only
// where the cut, its caps and the joins it drops lie beyond the tile's
// reach; dashes keep their phase across a cut. A tile that the stroke
// surely covers whole (a solid pen) is filled with its colour, as the call
// would paint it. The draw checks its token between tiles.
namespace StrokeTiles {

// What one tile was given (for tests and benchmarks).
struct Tile {
    QRect pixels;
    int elements = 0;     // of the path handed to the painter
    bool filled = false;  // covered whole: filled, no stroke call
};

// Whether tiles pay for a stroke of `path` with the painter's pen: a long
// path, or one whose stroke is wide for its elements (a call that could not
// be stopped would be long).
bool worthIt(const QPainter& painter, const QPainterPath& path);

// Strokes `path` (the painter's brush is not used) into the painter's
// image device; `tiles`, when given, gets a line for each tile drawn.
void draw(QPainter* painter, const QPainterPath& path, const CancelToken& cancel,
          std::vector<Tile>* tiles = nullptr);

}  // namespace StrokeTiles
