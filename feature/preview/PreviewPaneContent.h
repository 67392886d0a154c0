#pragma once

#include <QString>
#include <optional>

#include "preview/DecodedPreviewImage.h"

// What one pane shows: its picture and the texts of its labels.
struct PreviewPaneContent {
    DecodedPreviewImage image;
    QString label;
    QString fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> detail;
    std::optional<QString> preset;
    std::optional<QString> badge;

    // `label`, or `label — <size>` with the size in the user's file-size format.
    QString title() const;
};
