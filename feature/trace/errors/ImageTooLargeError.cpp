/*
 * Builds the error's sentence from both sides, so 70000 and 50000 read "(70000 × 50000 pixels)".
 */
#include "trace/errors/ImageTooLargeError.h"

ImageTooLargeError::ImageTooLargeError(qint64 width, qint64 height)
    : PipelineError(QStringLiteral("The image is too large to trace (%1 × %2 pixels).")
                        .arg(QString::number(width), QString::number(height))),
      m_width(width),
      m_height(height) {}
