#pragma once

#include <QImage>
#include <QRectF>

// What a pane asks the rasterizer for: a region of the document (points, top
// left origin, y down) at a number of bitmap pixels per document point.
struct VectorTileRequest {
    QRectF documentRect;
    double scale = 1.0;

    friend bool operator==(const VectorTileRequest& a, const VectorTileRequest& b) {
        return a.documentRect == b.documentRect && a.scale == b.scale;
    }
};

// One rendered region; `scale` is what it was actually rendered at, which the
// fallback pass may lower below the request's.
struct VectorTile {
    QImage image;
    QRectF documentRect;
    double scale = 1.0;
};
