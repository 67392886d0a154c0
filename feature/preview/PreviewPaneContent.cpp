/*
 * Builds a pane's title, adding the file size only when known.
 */
#include "preview/PreviewPaneContent.h"

#include "batch/ByteCountText.h"

QString PreviewPaneContent::title() const {
    if (!fileSize) return label;
    return label + QStringLiteral(" \u2014 ") + ByteCountText::file(*fileSize);
}
