#pragma once

#include <QByteArray>
#include <QMutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "plx.h"
#include "trace/engines/TraceEngine.h"

class QThreadPool;
class RestoreModel;

// One engine session: the engine's copy of one image plus what the engine
// keeps between traces of it. Made and traced only on the session's own
// serial executor; the calling thread waits for each piece of work there.
// Destroyed by its last holder, never on its own executor.
class NativeSession final {
public:
    // A session of the input, reduced first so that its longer side is at
    // most maxDimension when one is given. Throws
    // VectorizationError::invalidImage when the pixels cannot go to the
    // engine (see pixelsFitEngine). A single-trace session keeps nothing
    // between traces (see plx_session_single_trace).
    static std::shared_ptr<NativeSession> make(const TraceInput& input, std::optional<int> maxDimension,
                                               bool singleTrace = false);

    // A session of the input restored to twice its size by `model`. Throws
    // what the model throws, RestoreModel::Failure::notApplicable when it
    // gives no image, or VectorizationError::invalidImage.
    static std::shared_ptr<NativeSession> make(const TraceInput& input, RestoreModel& model);

    ~NativeSession();
    NativeSession(const NativeSession&) = delete;
    NativeSession& operator=(const NativeSession&) = delete;

    // One trace with this configuration; see NativeTraceEngine::trace for
    // what it throws. Stores the engine's statistics when it reports them.
    QByteArray trace(const PLXConfig& config, const CancelToken& cancel,
                     const TraceEngine::Progress& progress);

    // Statistics of the last trace the engine reported them for.
    std::optional<TraceStats> stats() const;

    std::int64_t width() const { return m_width; }
    std::int64_t height() const { return m_height; }

    // Whether the engine can take these pixels: both sides at least 1 and
    // within 32 bits, and exactly width x height x 4 bytes (the engine reads
    // that many without being told the length).
    static bool pixelsFitEngine(const TraceInput& input);

private:
    // Runs `prepare` on a new executor and makes the session there from the
    // input it gives.
    static std::shared_ptr<NativeSession> makeOnNewQueue(const std::function<TraceInput()>& prepare,
                                                         bool singleTrace = false);

    NativeSession(PLXSession* pointer, std::unique_ptr<QThreadPool> queue, std::int64_t width,
                  std::int64_t height);

    PLXSession* m_pointer;
    std::unique_ptr<QThreadPool> m_queue;
    std::int64_t m_width;
    std::int64_t m_height;
    mutable QMutex m_statsLock;
    std::optional<TraceStats> m_stats;
};
