// HiddenPass: removes regions that cannot be seen because exactly one
// later region covers every one of their in-image pixels. With a handoff,
// a label map left there for this segmentation is read instead of painted.
#pragma once

#include <memory>

#include "mosaic/label_map.h"
#include "session/stages.h"

namespace shapewell::editable {

class HiddenPass final : public RegionPass {
public:
    HiddenPass() = default;
    explicit HiddenPass(std::shared_ptr<mosaic::LabelHandoff> handoff) : handoff_(std::move(handoff)) {}
    StageInfo info() const override { return {"HiddenPass", {}}; }
    void apply(Segmentation& segmentation) override;

private:
    std::shared_ptr<mosaic::LabelHandoff> handoff_;
};

}  // namespace shapewell::editable
