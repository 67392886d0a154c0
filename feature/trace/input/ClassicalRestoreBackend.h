#pragma once

#include "trace/input/RestoreBackend.h"

// The built-in restorer: an edge-preserving denoise followed by a smooth 4x
// enlargement, clamped to 0...1. It honours the model contract of
// RestoreBackend and keeps no state between predictions.
class ClassicalRestoreBackend final : public RestoreBackend {
public:
    RestoreFeatures predict(const RestoreFeatures& inputs) override;
};
