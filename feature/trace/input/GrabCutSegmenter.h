#pragma once

#include "trace/input/ForegroundSegmenter.h"

// The default foreground segmenter: a graph-cut colour model seeded with the
// image border and the transparent pixels as background. Each large
// connected region of the foreground is one instance; specks are dropped.
// Large images are segmented at a reduced size and the mask scaled back up.
class GrabCutSegmenter final : public ForegroundSegmenter {
public:
    std::vector<std::shared_ptr<const ForegroundObservation>> observe(const QImage& image) const override;
};
