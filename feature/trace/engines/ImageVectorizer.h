#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <memory>

#include "trace/engines/TraceEngine.h"

// The one way the application turns an image file into SVG at full quality.
// The engine chain (input preparation around the linked engine, or around
// the external tracer when "useSubprocessTracer" is set and the tool is
// there) is chosen once; the batch and the preview share it.
//
// Threading: any thread; vectorize may run many times at once.
class ImageVectorizer final {
public:
    static constexpr const char* subprocessDefaultsKey = "useSubprocessTracer";

    // The application's instance, made on first use.
    static ImageVectorizer& shared();

    // Chooses the engine from the shared settings store.
    ImageVectorizer();
    // Uses the given chain as it is (tests).
    explicit ImageVectorizer(std::shared_ptr<TraceEngine> engine);

    std::shared_ptr<TraceEngine> currentEngine() const;

    // Loads the file (a fresh input), traces it at full quality and releases
    // the input in the chain whatever the outcome. Returns at once: loading
    // and tracing run on the user-initiated pool, never on the calling
    // thread (the GUI thread may call it). The future fails with
    // CancellationError (already when `cancel` had fired before the call,
    // without reading the file), VectorizationError from loading or tracing,
    // or the engine's own error, unchanged. `progress` is called on the
    // tracing thread.
    QFuture<QByteArray> vectorize(const QString& path, const ConversionSettings& settings,
                                  const CancelToken& cancel, const TraceEngine::Progress& progress = {});

    // The chain the settings ask for.
    static std::shared_ptr<TraceEngine> makeEngine();

private:
    mutable QMutex m_lock;
    std::shared_ptr<TraceEngine> m_currentEngine;
};
