// The trace worker: one thread per trace, named "plumet-trace" with a
// 64 MiB stack, running session::run under a fault guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/handles.h"
#include "plx.h"
#include "session/engine_config.h"

namespace plx {

inline constexpr const char* kTraceThreadName = "plumet-trace";
inline constexpr size_t kTraceStackSize = 64u * 1024u * 1024u;

// One trace's inputs and outcome; shared by the caller and the worker.
struct TraceJob {
    PLXSession* session = nullptr;
    shapewell::session::EngineConfig config;
    std::shared_ptr<std::atomic<uint8_t>> flag;
    PLXProgressFn progress = nullptr;
    void* context = nullptr;

    std::optional<std::string> svg;  // set on success
    std::string error;               // otherwise
    // A fixed error text that takes the place of `error` when the fault
    // guard could not build its own (memory ran out).
    const char* fixed_error = nullptr;

    const std::string& error_text() const;
};

// Runs the job on a new worker thread and waits for it. Returns an error
// text when the thread cannot be started; throws when it cannot be joined.
std::optional<std::string> run_on_worker(const std::shared_ptr<TraceJob>& job);

}  // namespace plx
