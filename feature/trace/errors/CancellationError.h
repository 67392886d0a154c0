#pragma once

#include <exception>

#include "trace/errors/PipelineError.h"

// Thrown by a cancellation check when the work it guards was cancelled.
class CancellationError final : public PipelineError {
public:
    CancellationError() : PipelineError(QStringLiteral("The operation was cancelled.")) {}

    void raise() const override { throw *this; }
    CancellationError* clone() const override { return new CancellationError(*this); }
};

// True when `error` holds a CancellationError.
inline bool isCancellation(const std::exception_ptr& error) {
    return holdsError<CancellationError>(error);
}
