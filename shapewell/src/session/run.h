// session::run: the body of one trace. Builds the pipeline, segments (or
// takes the cached segmentation), runs the region passes (or takes their
// cached result), fits, tidies and writes the SVG text.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "ir/records.h"
#include "session/engine_config.h"
#include "session/pipeline.h"
#include "session/session_state.h"
#include "session/stages.h"
#include "svg/svg_options.h"

namespace shapewell::session {

struct TraceOutput {
    std::string svg;
    std::chrono::steady_clock::time_point started;  // for the trace duration
};

// Replacements for the pipeline builder and the SVG writer; tests run the
// driver with fake stages through these. Empty members use the real ones.
struct RunHooks {
    std::function<Pipeline(const EngineConfig&)> build_pipeline;
    std::function<std::string(const svg::SvgOptions&, const ir::Document&)> write_document;
};

// Runs on the trace's worker thread; the caller serialises traces of one
// session. Cancellation is TraceError::Kind::Cancelled; a stage this build lacks gives
// TraceError::unsupported. Broken invariants throw for the fault guard.
Result<TraceOutput> run(SessionState& state, const EngineConfig& config, const CancelFlag& cancel,
                        const StageProgress& progress, const RunHooks& hooks = {});

// The text a failed trace reports: "cancelled" for a cancelled trace, else the
// error's display text.
std::string error_text(const TraceError& error);

// The shape outline of one fitted path: nothing for an empty curve list or
// a polyline of fewer than two points; a repeated last point is dropped.
ir::Subpath to_subpath(const FittedPath& path);

// Milliseconds between two clock readings; 0 when the clock went back.
double elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

// steady_clock's time, read by a system call where there is one: a process's
// first read through the vDSO faults in the clock's data pages, which on
// virtual machines costs more than a small trace's segmentation.
std::chrono::steady_clock::time_point trace_clock_now();

}  // namespace shapewell::session
