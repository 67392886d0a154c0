#pragma once

#include <optional>

#include "preview/VectorTile.h"

class VectorRasterizer;

// What a pane's render task is for: which document (by identity) and which
// tile request. A new key replaces the task.
struct VectorRenderKey {
    const VectorRasterizer* document = nullptr;
    std::optional<VectorTileRequest> request;

    friend bool operator==(const VectorRenderKey&, const VectorRenderKey&) = default;
};
