/*
 * Replaces a real engine in tests: it records inputs, releases and stats requests, and every
 * successful trace returns the same SVG. A mutex guards the recorded lists, as calls may come from
 * several threads.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <functional>

#include "trace/engines/TraceEngine.h"

// An inner engine that records what it is asked and answers a fixed SVG.
class ScriptedTraceEngine final : public TraceEngine {
public:
    QByteArray trace(const TraceInput& input, const ConversionSettings&, const TraceQuality&,
                     const CancelToken&, const Progress& progress) override {
        {
            // The lock ends before the callbacks run. A callback that called tracedInputs() would
            // otherwise deadlock, because QMutex is not recursive.
            QMutexLocker locker(&mutex);
            traced.append(input);
        }
        if (progress) progress(1.0);
        if (failure) failure();
        return QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>");
    }
    void release(const QUuid& id) override {
        QMutexLocker locker(&mutex);
        released.append(id);
    }
    std::optional<TraceStats> stats(const TraceInput& input, const TraceQuality&) override {
        QMutexLocker locker(&mutex);
        statsAsked.append(input.id());
        return std::nullopt;
    }

    // Returns a copy made under the lock, so the caller can read it while tracing goes on.
    QList<TraceInput> tracedInputs() const {
        QMutexLocker locker(&mutex);
        return traced;
    }
    QList<QUuid> releasedIds() const {
        QMutexLocker locker(&mutex);
        return released;
    }

    // Meant to throw: if it returns normally, trace() still answers with the SVG.
    std::function<void()> failure;
    mutable QMutex mutex;
    QList<TraceInput> traced;
    QList<QUuid> released;
    QList<QUuid> statsAsked;
};
