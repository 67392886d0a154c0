// HiddenPass: removes regions that cannot be seen because exactly one
// later region covers every one of their in-image pixels.
#pragma once

#include "session/stages.h"

namespace shapewell::editable {

class HiddenPass final : public RegionPass {
public:
    HiddenPass() = default;
    StageInfo info() const override { return {"HiddenPass", {}}; }
    void apply(Segmentation& segmentation) override;
};

}  // namespace shapewell::editable
