// CollinearPass: drops repeated points, merges runs of lines that stay on
// one straight line, and removes subpaths and shapes that no longer draw.
#pragma once

#include "session/stages.h"

namespace shapewell::editable {

class CollinearPass final : public EditablePass {
public:
    CollinearPass() = default;
    StageInfo info() const override { return {"CollinearPass", {}}; }
    void apply(ir::Document& document) override;
};

}  // namespace shapewell::editable
