#pragma once

#include "shell/views/Checkerboard.h"

// The checkerboard drawn behind thumbnails (squares of 6).
class CheckeredThumbnailBackground final : public Checkerboard {
    Q_OBJECT

public:
    static constexpr double thumbnailSquare = 6;
    explicit CheckeredThumbnailBackground(QWidget* parent = nullptr)
        : Checkerboard(thumbnailSquare, parent) {}
};
