#pragma once

#include <QString>

#include "trace/errors/PipelineError.h"

// An external tool could not be started (missing, not executable, not a
// program this system can load). Carries the system's error number and its
// English description ("No such file or directory").
class ToolLaunchError final : public PipelineError {
public:
    explicit ToolLaunchError(int code);

    // The errno value.
    int code() const { return m_code; }

    void raise() const override { throw *this; }
    ToolLaunchError* clone() const override { return new ToolLaunchError(*this); }

private:
    int m_code;
};
