#include "trace/engines/NativeSession.h"

#include <QMutexLocker>
#include <QThreadPool>
#include <QtGlobal>
#include <cstdint>
#include <future>
#include <limits>
#include <new>
#include <type_traits>

#include "trace/engines/NativeTraceEngine.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/RestoreModel.h"

using namespace Qt::StringLiterals;

namespace {

constexpr uint kSessionStackBytes = 2u << 20;

// Runs `job` on the session's serial executor and waits for its result or
// exception. The job may use the caller's frame by reference: the caller
// does not return before the job has finished with it.
template <typename Job>
std::invoke_result_t<Job&> runSerially(QThreadPool& queue, Job& job) {
    using Result = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    queue.start([promise, &job] {
        try {
            promise->set_value(job());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future.get();
}

struct SessionDeleter {
    void operator()(PLXSession* session) const { plx_session_free(session); }
};
using SessionPointer = std::unique_ptr<PLXSession, SessionDeleter>;

struct EngineStringDeleter {
    void operator()(char* text) const { plx_string_free(text); }
};
using EngineString = std::unique_ptr<char, EngineStringDeleter>;

// The engine's cancel token of one trace; freeing it while the engine still
// runs is safe (the trace holds its own reference to the flag).
class EngineCancelToken final {
public:
    EngineCancelToken() : m_pointer(plx_cancel_token_new()) {
        if (!m_pointer) throw std::bad_alloc();
    }
    ~EngineCancelToken() { plx_cancel_token_free(m_pointer); }
    EngineCancelToken(const EngineCancelToken&) = delete;
    EngineCancelToken& operator=(const EngineCancelToken&) = delete;

    PLXCancelToken* pointer() const { return m_pointer; }

private:
    PLXCancelToken* m_pointer;
};

// Handed to the engine as the progress context; lives until plx_trace returns.
// Only the engine's worker thread touches it.
struct ProgressBox {
    const TraceEngine::Progress& report;
    double highest = 0.0;
};

void relayProgress(void* context, std::uint8_t phase, float fraction) {
    if (!context) return;
    auto* box = static_cast<ProgressBox*>(context);
    const double value = NativeTraceEngine::overallProgress(phase, fraction);
    // Stages may restart their own fraction; the caller sees a steady rise.
    if (value < box->highest) return;
    box->highest = value;
    // Nothing may unwind into the engine's thread.
    try {
        box->report(value);
    } catch (...) {
    }
}

}  // namespace

NativeSession::NativeSession(PLXSession* pointer, std::unique_ptr<QThreadPool> queue, std::int64_t width,
                             std::int64_t height)
    : m_pointer(pointer), m_queue(std::move(queue)), m_width(width), m_height(height) {}

NativeSession::~NativeSession() {
    // Nothing is queued any more: every trace holds the session while it runs.
    m_queue.reset();
    plx_session_free(m_pointer);
}

bool NativeSession::pixelsFitEngine(const TraceInput& input) {
    constexpr qint64 maxSide = std::numeric_limits<std::uint32_t>::max();
    const qint64 width = input.width();
    const qint64 height = input.height();
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && input.pixelsMatchSize();
}

std::shared_ptr<NativeSession> NativeSession::makeOnNewQueue(const std::function<TraceInput()>& prepare,
                                                             bool singleTrace) {
    auto queue = std::make_unique<QThreadPool>();
    queue->setMaxThreadCount(1);
    queue->setObjectName(u"plumet.trace-session"_s);
    // The trace runs on the engine's own worker; this thread only hands work
    // over. A small stack stays in the C library's cache of stacks, so a batch
    // does not map and unmap a fresh one for every image.
    queue->setStackSize(kSessionStackBytes);

    struct Made {
        SessionPointer pointer;
        std::int64_t width;
        std::int64_t height;
    };
    auto job = [&]() -> Made {
        const TraceInput source = prepare();
        if (!pixelsFitEngine(source)) throw VectorizationError::invalidImage();
        SessionPointer pointer(plx_session_new(
            reinterpret_cast<const std::uint8_t*>(source.rgba().constData()), std::uint32_t(source.width()),
            std::uint32_t(source.height()), source.premultiplied() ? 1 : 0));
        if (!pointer) throw VectorizationError::invalidImage();
        if (singleTrace) plx_session_single_trace(pointer.get());
        return Made{std::move(pointer), source.width(), source.height()};
    };
    Made made = runSerially(*queue, job);
    std::shared_ptr<NativeSession> session(
        new NativeSession(made.pointer.get(), std::move(queue), made.width, made.height));
    made.pointer.release();
    return session;
}

std::shared_ptr<NativeSession> NativeSession::make(const TraceInput& input, std::optional<int> maxDimension,
                                                   bool singleTrace) {
    if (!pixelsFitEngine(input)) throw VectorizationError::invalidImage();
    return makeOnNewQueue([&] { return maxDimension ? input.downscaled(*maxDimension) : input; },
                          singleTrace);
}

std::shared_ptr<NativeSession> NativeSession::make(const TraceInput& input, RestoreModel& model) {
    if (!pixelsFitEngine(input)) throw VectorizationError::invalidImage();
    return makeOnNewQueue([&] {
        std::optional<TraceInput> restored = model.predict(input);
        if (!restored) throw RestoreModel::Failure::notApplicable();
        return *std::move(restored);
    });
}

QByteArray NativeSession::trace(const PLXConfig& config, const CancelToken& cancel,
                                const TraceEngine::Progress& progress) {
    const EngineCancelToken token;
    // Declared after the token: removed (and any running call finished) first.
    const CancelCallbackScope handler(
        cancel, [engineToken = token.pointer()] { plx_cancel_token_cancel(engineToken); });

    auto job = [&]() -> QByteArray {
        ProgressBox box{progress};
        char* errorSlot = nullptr;
        EngineString svg(plx_trace(m_pointer, &config, token.pointer(), progress ? &relayProgress : nullptr,
                                   progress ? &box : nullptr, &errorSlot));
        const EngineString error(errorSlot);
        if (svg) {
            QByteArray bytes(svg.get());
            PLXStats raw{};
            if (plx_session_stats(m_pointer, &raw) == 0) {
                const QMutexLocker locker(&m_statsLock);
                m_stats = TraceStats{raw.paths, raw.subpaths, raw.fills,  raw.gradients,
                                     raw.nodes, raw.width,    raw.height, raw.milliseconds};
            }
            return bytes;
        }
        NativeTraceEngine::raiseEngineFailure(error ? QString::fromUtf8(error.get())
                                                    : u"unknown tracer error"_s);
    };
    return runSerially(*m_queue, job);
}

std::optional<TraceStats> NativeSession::stats() const {
    const QMutexLocker locker(&m_statsLock);
    return m_stats;
}
