/*
 * Takes the raster or the vector path by whether a rasterizer is present, and restores the
 * painter's state afterwards, so the render hint set here does not leak into the caller's drawing.
 */
#include "preview/PanePainter.h"

#include <QPainter>

namespace PanePainter {

void paint(QPainter& painter, const PaneGeometry& geometry, const DecodedPreviewImage& picture, double zoom) {
    painter.save();
    if (!picture.rasterizer) {
        // Beyond fit every image pixel should stay a sharp square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !(zoom > 1));
        if (const auto part = geometry.visibleSource(picture.image.size()))
            painter.drawImage(part->second, picture.image, part->first);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const auto& tile = picture.rasterizer->tile();
        // tileTarget divides by the picture's size, so a picture without one falls back to the
        // whole bitmap.
        if (tile && picture.pixelSize.width() > 0 && picture.pixelSize.height() > 0)
            painter.drawImage(geometry.tileTarget(tile->documentRect), tile->image);
        else
            painter.drawImage(geometry.frame, picture.image);
    }
    painter.restore();
}

}  // namespace PanePainter
