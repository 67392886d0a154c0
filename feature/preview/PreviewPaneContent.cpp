#include "preview/PreviewPaneContent.h"

#include "preview/PreviewTexts.h"

QString PreviewPaneContent::title() const {
    if (!fileSize) return label;
    return label + QStringLiteral(" \u2014 ") + PreviewTexts::fileSize(*fileSize);
}
