#pragma once

class QPainter;
class QRectF;

// Paints the transparency checkerboard behind a pane: the area in the text
// colour at 5 % opacity, every other 10-point square at 10 %.
// TODO(shell): replace by the shell's Checkerboard once it lands.
namespace PreviewCheckerboard {

void paint(QPainter& painter, const QRectF& area, double square = 10.0);

}  // namespace PreviewCheckerboard
