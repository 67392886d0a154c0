#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "trace/engines/TraceEngine.h"

// Wraps another engine and changes the pixels it sees as the settings ask:
// background removal, subject isolation and (for black-and-white only)
// colour inversion. Prepared inputs are cached per input id and recipe, at
// most six after each completed preparation, so re-tracing with other
// tracing settings does not prepare again.
//
// Threading: any number of traces at once. One lock guards the cache; it is
// never held while preparing, waiting or calling the inner engine. Two
// traces with the same key share one preparation, which runs on the thread
// of the first and is not stopped by either caller's cancellation.
class InputPreparingEngine final : public TraceEngine {
public:
    using Isolator = std::function<TraceInput(const TraceInput&, const CancelToken&)>;
    using Remover = std::function<TraceInput(const TraceInput&, int tolerance, bool removeEnclosed)>;

    struct Recipe {
        bool removeBackground = false;
        qint64 backgroundTolerance = 0;
        bool removeEnclosed = false;
        bool subjectOnly = false;
        bool invert = false;

        static Recipe from(const ConversionSettings& settings);
        bool isIdentity() const { return !removeBackground && !subjectOnly && !invert; }
        bool operator==(const Recipe&) const = default;
    };

    struct Key {
        QUuid input;
        Recipe recipe;
        bool operator==(const Key&) const = default;
    };

    static constexpr int kCacheLimit = 6;

    // The application's chain: SubjectIsolation::isolate and BackgroundRemoval::remove.
    explicit InputPreparingEngine(std::shared_ptr<TraceEngine> inner);
    InputPreparingEngine(std::shared_ptr<TraceEngine> inner, Isolator isolator, Remover remover);

    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress& progress = {}) override;
    QByteArray traceOnce(TraceInput input, const ConversionSettings& settings, const CancelToken& cancel,
                         const Progress& progress = {}) override;
    void release(const QUuid& inputId) override;
    std::optional<TraceStats> stats(const TraceInput& input, const TraceQuality& quality) override;

    // A copy with R, G and B inverted (against alpha when premultiplied); new id.
    static TraceInput inverted(const TraceInput& input);

    // The inner engine, as built.
    const std::shared_ptr<TraceEngine>& inner() const { return m_inner; }

private:
    struct Entry;

    struct Prepared {
        TraceInput input;
        // The entry left the cache while preparing: nobody else will release
        // what the inner engine keeps for the prepared input.
        bool orphaned = false;
    };

    Prepared preparedInput(const TraceInput& input, const Key& key);
    // Caller holds the lock. Sets `created` when the caller must run the preparation.
    std::shared_ptr<Entry> entry(const Key& key, bool& created);
    void touch(const Key& key);
    QList<QUuid> trimCache();
    TraceInput prepare(const TraceInput& input, const Recipe& recipe, const CancelToken& cancel) const;
    QList<std::shared_ptr<Entry>> removeEntries(const QUuid& inputId);
    std::optional<TraceInput> cachedPreparedInput(const TraceInput& input) const;

    std::shared_ptr<TraceEngine> m_inner;
    Isolator m_isolator;
    Remover m_remover;
    mutable QMutex m_lock;
    QHash<Key, std::shared_ptr<Entry>> m_entries;
    QList<Key> m_recent;
    QHash<QUuid, Key> m_lastTraced;
};

size_t qHash(const InputPreparingEngine::Recipe& recipe, size_t seed = 0);
size_t qHash(const InputPreparingEngine::Key& key, size_t seed = 0);
