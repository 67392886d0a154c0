// PrepassFrontend: runs the prepass on the image, hands the prepared image
// to the wrapped front end and attaches it to the resulting Segmentation,
// so that every later pass sees the pixels the regions were made from.
#pragma once

#include <cstdint>
#include <memory>

#include "session/stages.h"

namespace shapewell::prepass {

class PrepassFrontend final : public Frontend {
public:
    PrepassFrontend(std::unique_ptr<Frontend> inner, double factor, uint8_t denoise)
        : inner_(std::move(inner)), factor_(factor), denoise_(denoise) {}

    // {factor, denoise}; the wrapped front end answers for itself through inner().
    StageInfo info() const override;
    const Frontend& inner() const { return *inner_; }

    Result<Segmentation> segment(const ImageRecord& image) override;
    // The prepass gives up within a row once the flag is set; reports nothing itself.
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                           const StageProgress& progress) override;

private:
    std::unique_ptr<Frontend> inner_;
    double factor_;
    uint8_t denoise_;
};

}  // namespace shapewell::prepass
