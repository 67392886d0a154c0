#pragma once

#include <QMutex>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

#include "plx.h"
#include "trace/engines/TraceEngine.h"

class NativeSession;
class RestoreModel;

// The tracing engine linked into the application, reached through its C
// interface. It keeps at most one engine session per kind (full quality, one
// proxy size, and one restored image), each made from the input it serves
// and reused for every later trace of that input at that quality, whatever
// the settings. A full-quality trace with `enhance` of a small image (its
// effective upscale above 1, longer side at most 1024, shorter side at least
// 32) traces the image the restoration model doubled instead; when the
// restoration fails the input is traced plainly, and not restored again
// until it is released.
//
// Threading contract:
// - trace, release and stats may be called from any thread, also at the same
//   time. trace blocks its caller until the engine is done; never call it on
//   the GUI thread.
// - Every session owns one serial executor (a thread pool of one thread). The
//   session is made there and every trace of it runs there, one at a time;
//   traces of different sessions run in parallel. The engine itself traces
//   on a worker thread of its own while the executor's thread waits.
// - The progress function runs on the engine's worker thread. Within one
//   trace its values never decrease and stay within 0...1.
// - Cancelling the trace's CancelToken (from any thread) sets the engine's
//   own cancel token; the engine stops between or inside its stages and the
//   trace ends with CancellationError.
// - The engine's mutex guards the session slots only; it is never held
//   while a session is made, traced or destroyed.
class NativeTraceEngine final : public TraceEngine {
public:
    // `restorer` must outlive the engine.
    explicit NativeTraceEngine(RestoreModel& restorer);
    NativeTraceEngine();  // over RestoreModel::shared()
    ~NativeTraceEngine() override;

    NativeTraceEngine(const NativeTraceEngine&) = delete;
    NativeTraceEngine& operator=(const NativeTraceEngine&) = delete;

    // The engine's version text.
    static QString engineVersion();

    // Throws CancellationError, VectorizationError::invalidImage for pixels
    // the engine cannot take (byte count not width x height x 4, a side
    // below 1 or beyond the engine's range), VectorizationError::shapewellFailed
    // with the engine's message for every other engine failure.
    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress& progress = {}) override;
    QByteArray traceOnce(TraceInput input, const ConversionSettings& settings, const CancelToken& cancel,
                         const Progress& progress = {}) override;
    void release(const QUuid& inputId) override;
    std::optional<TraceStats> stats(const TraceInput& input, const TraceQuality& quality) override;

    // The engine configuration for one trace. `settings.upscale` is taken as
    // already resolved by the caller; `prescaled` marks an image the caller
    // enlarged itself. Integer settings beyond a field's width are clamped
    // into it.
    static PLXConfig makeConfig(const ConversionSettings& settings, const TraceQuality& quality,
                                bool prescaled);

    // An engine progress report as an overall fraction: each of the phases
    // 0 to 3 fills one quarter (phases beyond 3 count as 3, the fraction is
    // clamped to 0...1 and NaN counts as 0).
    static double overallProgress(std::uint8_t phase, float fraction);

    // Throws the error for an engine failure text: CancellationError for
    // exactly "cancelled", else (logged) VectorizationError::shapewellFailed
    // carrying the text.
    [[noreturn]] static void raiseEngineFailure(const QString& text);

private:
    struct FullSlot {
        QUuid id;
        std::shared_ptr<NativeSession> session;
    };
    struct ProxySlot {
        QUuid id;
        std::int64_t maxDimension = 0;
        std::shared_ptr<NativeSession> session;
    };

    // trace(); with `handedOver` (the input itself) its pixels are let go of
    // once the session holds its copy.
    QByteArray traceInput(const TraceInput& input, const ConversionSettings& settings,
                          const TraceQuality& quality, const CancelToken& cancel, const Progress& progress,
                          TraceInput* handedOver);
    std::shared_ptr<NativeSession> session(const TraceInput& input, const TraceQuality& quality);
    std::shared_ptr<NativeSession> cachedSession(const TraceInput& input, const TraceQuality& quality);
    // Never throws: no session means "trace plainly".
    std::shared_ptr<NativeSession> restoringSession(const TraceInput& input);

    RestoreModel& m_restorer;
    QMutex m_lock;  // guards the five fields below
    std::optional<FullSlot> m_fullSession;
    std::optional<ProxySlot> m_proxySession;
    std::optional<FullSlot> m_restoredSession;  // id: the input asked for, not the restored image
    std::optional<QUuid> m_restoreFailedID;
    std::optional<QUuid> m_tracedRestoredID;  // the input whose last full trace was restored
};
