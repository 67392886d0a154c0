/*
 * Puts the tool's name and limit into the sentence, and keeps both for callers to read.
 */
#include "trace/errors/SubprocessTimeoutError.h"

SubprocessTimeoutError::SubprocessTimeoutError(const QString& toolName, int seconds)
    : PipelineError(toolName + QStringLiteral(" did not finish within ") + QString::number(seconds) +
                    QStringLiteral(" seconds and was stopped.")),
      m_toolName(toolName),
      m_seconds(seconds) {}
