// The region pass that stands in when no other one is chosen.
#pragma once

#include "session/stages.h"

namespace shapewell::session {

class NoopPass final : public RegionPass {
public:
    StageInfo info() const override { return {"NoopPass", {}}; }
    void apply(Segmentation&) override {}
};

}  // namespace shapewell::session
