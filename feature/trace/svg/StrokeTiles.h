#pragma once

#include <QRect>
#include <vector>

#include "trace/records/CancelToken.h"

class QPainter;
class QPainterPath;

// A stroke drawn into an image as one drawPath with the painter's pen draws
// it, pixel for pixel, at no more cost: in that one call where a cheap
// reckoning says it is cheap (or the pen is thin), else a tile at a time
// where one call's cost would run away (rows crossed by many long edges, a
// stroke far wider than its tiles). Each tile takes one call over the
// pieces of the path that can reach it, so Qt's own stroker makes every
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

// Whether a stroke of `path` with the painter's pen goes through draw()
// rather than straight to the painter: a long path, or one whose stroke is
// wide for its elements (a call that could not be stopped might be long).
bool worthIt(const QPainter& painter, const QPainterPath& path);

// Strokes `path` (the painter's brush is not used) into the painter's
// image device; `tiles`, when given, gets a line for each tile drawn (the
// device, for one call).
void draw(QPainter* painter, const QPainterPath& path, const CancelToken& cancel,
          std::vector<Tile>* tiles = nullptr);

// While one lives, draws on its thread go through the tiles whatever one
// call would cost (tests of the tiles themselves).
class AlwaysTiles {
public:
    AlwaysTiles();
    ~AlwaysTiles();
    AlwaysTiles(const AlwaysTiles&) = delete;
    AlwaysTiles& operator=(const AlwaysTiles&) = delete;

private:
    bool m_before;
};

}  // namespace StrokeTiles
