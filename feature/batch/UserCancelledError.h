#pragma once

#include <exception>

#include "trace/errors/PipelineError.h"

// The error a task ends with when the user cancelled its conversion (removed
// it, cancelled all, cleared the list). Told apart from a conversion failure
// by its type; a cancellation from below (CancellationError) becomes this.
class UserCancelledError final : public PipelineError {
public:
    UserCancelledError() : PipelineError(QStringLiteral("The operation was cancelled by the user.")) {}

    void raise() const override { throw *this; }
    UserCancelledError* clone() const override { return new UserCancelledError(*this); }
};

// True when `error` holds a UserCancelledError.
inline bool isUserCancelled(const std::exception_ptr& error) {
    return holdsError<UserCancelledError>(error);
}
