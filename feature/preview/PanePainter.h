#pragma once

#include "preview/DecodedPreviewImage.h"
#include "preview/PaneGeometry.h"

class QPainter;

// Draws one pane's picture (no background, no clipping) as the pane canvases
// show it: a raster image only where visible, with sharp pixels beyond fit;
// an SVG as its deep-zoom tile (stale or not) when there is one, else its
// preview bitmap stretched over the frame.
namespace PanePainter {

void paint(QPainter& painter, const PaneGeometry& geometry, const DecodedPreviewImage& picture, double zoom);

}  // namespace PanePainter
