// What the C handles hold. The session's caches live in shapewell's
// SessionState; the statistics of the last successful trace stay here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "plx.h"
#include "session/run.h"
#include "session/session_state.h"

struct PLXSession {
    shapewell::session::SessionState state;
    std::optional<PLXStats> stats;       // absent until a trace succeeds
    shapewell::session::RunHooks hooks;  // empty outside tests
};

// The flag is shared by the token and every trace that uses it.
struct PLXCancelToken {
    std::shared_ptr<std::atomic<uint8_t>> flag;
};

namespace plx::testing {

// Runs the session's traces with fake stages or a fake writer.
inline void set_run_hooks(PLXSession* session, shapewell::session::RunHooks hooks) {
    session->hooks = std::move(hooks);
}

}  // namespace plx::testing
