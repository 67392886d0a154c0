#pragma once

#include <QByteArray>
#include <QUuid>
#include <functional>
#include <optional>

#include "trace/records/CancelToken.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"
#include "trace/records/TraceStats.h"

struct ConversionSettings;

// The contract of every tracer. Engines may be called from several threads
// at once; each documents its own locking.
class TraceEngine {
public:
    // Receives fractions from 0.0 to 1.0 while a trace runs, on the tracing thread.
    using Progress = std::function<void(double)>;

    virtual ~TraceEngine() = default;

    // Traces the input and returns the SVG document as UTF-8. Blocks: call it
    // off the GUI thread. Throws CancellationError when `cancel` fires,
    // VectorizationError for the engine's own failures, or any other
    // PipelineError from below, unchanged. An empty `progress` is fine.
    virtual QByteArray trace(const TraceInput& input, const ConversionSettings& settings,
                             const TraceQuality& quality, const CancelToken& cancel,
                             const Progress& progress = {}) = 0;

    // One full-quality trace of an input the caller is done with: the engine
    // may let go of its pixels once it holds its own copy, and keeps nothing
    // for a re-trace. The same SVG as trace(); the caller still releases the
    // input's id afterwards.
    virtual QByteArray traceOnce(TraceInput input, const ConversionSettings& settings,
                                 const CancelToken& cancel, const Progress& progress = {}) {
        return trace(input, settings, TraceQuality::fullOnce(), cancel, progress);
    }

    // Forgets every session, cache entry and prepared input of that input id.
    virtual void release(const QUuid& inputId) = 0;

    // Statistics of the most recent trace of that input at that quality.
    virtual std::optional<TraceStats> stats(const TraceInput& input, const TraceQuality& quality) = 0;
};
