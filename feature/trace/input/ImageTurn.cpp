/*
 * Gives an image the orientation its file states, then restores the colour space if turning lost
 * it.
 */
#include "trace/input/ImageTurn.h"

#include <QColorSpace>
#include <QTransform>
#include <utility>

void ImageTurn::apply(QImage& image, QImageIOHandler::Transformations turn) {
    if (turn == QImageIOHandler::TransformationNone) return;
    const QColorSpace space = image.colorSpace();
    // Rotate270 is mirror, flip and Rotate90 combined, so a single rotation does the work of both
    // steps below.
    if (turn == QImageIOHandler::TransformationRotate270) {
        image = image.transformed(QTransform().rotate(270));
    } else {
        image = std::move(image).mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                          turn.testFlag(QImageIOHandler::TransformationFlip));
        if (turn.testFlag(QImageIOHandler::TransformationRotate90))
            image = image.transformed(QTransform().rotate(90));
    }
    if (!image.isNull() && image.colorSpace() != space) image.setColorSpace(space);
}
