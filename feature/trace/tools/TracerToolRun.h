#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

class SubprocessHandle;

// One run of the external tracer tool: "--input" <png> "--output" <svg>
// followed by `arguments`, standard output and error collected and logged.
// Returns on exit status 0. Throws VectorizationError::shapewellFailed with
// the tool's error text or a text for its exit status or launch failure, and
// CancellationError when the handle was terminated (before the start or
// while the tool ran). Meant as the operation of runWithTimeLimit.
//
// Threading: blocks the calling thread until the tool has exited.
void runTracerTool(SubprocessHandle& handle, const QString& toolPath, const QString& inputPath,
                   const QString& outputPath, const QStringList& arguments,
                   std::chrono::milliseconds killGrace = std::chrono::seconds(2));
