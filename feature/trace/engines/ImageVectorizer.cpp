/*
 * Turns an image file into SVG bytes on a pool thread and hands back a future for them. The engine
 * is picked at construction, from the stored setting or as passed in, and every call shares it.
 * Each job checks the file against the memory budget, decodes it, traces it and releases the input
 * in the engine before the future receives the bytes or the exception.
 */
#include "trace/engines/ImageVectorizer.h"

#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>
#include <exception>

#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/engines/SubprocessTraceEngine.h"
#include "trace/engines/TraceMemoryRelease.h"
#include "trace/errors/CancellationError.h"
#include "trace/input/InputPreparingEngine.h"
#include "trace/input/TraceMemoryBudget.h"

ImageVectorizer& ImageVectorizer::shared() {
    static ImageVectorizer instance;
    return instance;
}

ImageVectorizer::ImageVectorizer() : m_currentEngine(makeEngine()) {}

ImageVectorizer::ImageVectorizer(std::shared_ptr<TraceEngine> engine) : m_currentEngine(std::move(engine)) {}

std::shared_ptr<TraceEngine> ImageVectorizer::makeEngine() {
    const QString key = QLatin1String(subprocessDefaultsKey);
    std::shared_ptr<TraceEngine> inner;
    if (SettingsStore::shared().boolValue(key, false)) {
        // When the tool is not found, inner stays null and the in-process engine below is used
        // despite the setting.
        if (auto tool = SubprocessTraceEngine::locate()) {
            qCInfo(Log::vectorizer(), "Tracing with the shapewell subprocess at %s (%s is set)",
                   qUtf8Printable(tool->shapewellPath()), qUtf8Printable(key));
            inner = std::make_shared<SubprocessTraceEngine>(std::move(*tool));
        }
    }
    if (!inner) {
        inner = std::make_shared<NativeTraceEngine>();
        qCInfo(Log::vectorizer(), "Tracing in-process with shapewell %s",
               qUtf8Printable(NativeTraceEngine::engineVersion()));
    }
    return std::make_shared<InputPreparingEngine>(std::move(inner));
}

std::shared_ptr<TraceEngine> ImageVectorizer::currentEngine() const {
    // The lock covers only the copying of the pointer. Callers trace through their own reference,
    // so a long trace does not hold it.
    QMutexLocker locker(&m_lock);
    return m_currentEngine;
}

QFuture<QByteArray> ImageVectorizer::vectorize(const QString& path, const ConversionSettings& settings,
                                               const CancelToken& cancel,
                                               const TraceEngine::Progress& progress) {
    QPromise<QByteArray> promise;
    QFuture<QByteArray> future = promise.future();
    // Started before the early exit too, so both paths hand out a future in the same state.
    promise.start();
    if (cancel.isCancelled()) {
        promise.setException(std::make_exception_ptr(CancellationError()));
        promise.finish();
        return future;
    }
    // Taken on the calling thread and captured by the job, which keeps the engine alive until the
    // trace ends.
    const std::shared_ptr<TraceEngine> engine = currentEngine();
    // Decoding and tracing both block; neither may hold up the caller.
    auto job = [promise = std::move(promise), engine, path, settings, cancel, progress]() mutable {
        try {
            QByteArray svg;
            {
                // Ends, handing freed memory back if no other work goes on, before the result is out.
                const TraceMemoryRelease::Work work;
                // Refused from the file's header when the trace cannot fit, before a pixel is decoded.
                TraceMemoryBudget::checkFile(path, settings,
                                             TraceMemoryBudget::budget(SettingsStore::shared()));
                // Made only once the check has passed, so a refused file never gets this far.
                const TraceMemoryBudget::InFlight inFlight;
                TraceInput input = TraceInput::fromFile(path, cancel);
                // Read before the input is moved away, as both release calls below need it.
                const QUuid id = input.id();
                cancel.throwIfCancelled();
                try {
                    // Handed over: the engine drops the decoded pixels once it has its copy.
                    svg = engine->traceOnce(std::move(input), settings, cancel, progress);
                    engine->release(id);
                } catch (...) {
                    // A failed or cancelled trace must release its input as well; the rethrow then
                    // carries the error unchanged to the outer handler.
                    engine->release(id);
                    throw;
                }
            }
            promise.addResult(std::move(svg));
        } catch (...) {
            // No exception may leave the pool thread, so errors travel through the future.
            // finish() follows in either case, or a waiting caller would never wake.
            promise.setException(std::current_exception());
        }
        promise.finish();
    };
    // The promise makes the job move-only, while the pool takes a copyable std::function. The
    // shared pointer makes the wrapper copyable without copying the job.
    TaskPools::userInitiated()->start(
        [shared = std::make_shared<decltype(job)>(std::move(job))]() mutable { (*shared)(); });
    return future;
}
