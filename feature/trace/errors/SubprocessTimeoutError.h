#pragma once

#include <QString>

#include "trace/errors/PipelineError.h"

// An external tool ran past its time limit and was stopped.
// "shapewell did not finish within 120 seconds and was stopped."
class SubprocessTimeoutError final : public PipelineError {
public:
    SubprocessTimeoutError(const QString& toolName, int seconds);

    QString toolName() const { return m_toolName; }
    int seconds() const { return m_seconds; }

    void raise() const override { throw *this; }
    SubprocessTimeoutError* clone() const override { return new SubprocessTimeoutError(*this); }

private:
    QString m_toolName;
    int m_seconds;
};
