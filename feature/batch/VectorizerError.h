#pragma once

#include "trace/errors/PipelineError.h"

// The batch was asked to trace without an engine.
class VectorizerError final : public PipelineError {
public:
    static VectorizerError notInitialized() { return VectorizerError(); }

    void raise() const override { throw *this; }
    VectorizerError* clone() const override { return new VectorizerError(*this); }

private:
    VectorizerError() : PipelineError(QStringLiteral("Image vectorizer not initialized")) {}
};
