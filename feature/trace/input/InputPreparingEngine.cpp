/*
 * Prepares an input's pixels as the settings ask, then hands the result to the inner engine. The
 * settings are reduced to a recipe, which together with the input's id keys a cache of shared
 * preparations; the first caller of a key computes it and the others wait on its future. A second
 * map remembers the key each input was last traced with, so that stats() can ask about the image
 * the inner engine really saw. Prepared images have ids of their own, so whoever drops one from
 * the cache must also release it in the inner engine, after letting go of the lock.
 */
#include "trace/input/InputPreparingEngine.h"

#include <QMutexLocker>
#include <future>
#include <utility>

#include "settings/ConversionSettings.h"
#include "trace/input/BackgroundRemoval.h"
#include "trace/input/SubjectIsolation.h"

// One preparation, shared by every trace that waits for it. `finished` and
// `result` are guarded by the engine's lock; the future is set once, by the
// thread that runs the preparation.
struct InputPreparingEngine::Entry {
    std::promise<TraceInput> promise;
    // Initialised from `promise`, which must therefore stay declared before it.
    std::shared_future<TraceInput> future = promise.get_future().share();
    // Also true after a failed preparation, whose `result` stays empty; that lets trimCache()
    // evict failures.
    bool finished = false;
    std::optional<TraceInput> result;
};

// Values that have no effect are set to fixed ones, so that settings differing only in them share
// a key: with background removal off, tolerances 10 and 30 both become 0.
InputPreparingEngine::Recipe InputPreparingEngine::Recipe::from(const ConversionSettings& settings) {
    Recipe recipe;
    recipe.removeBackground = settings.removeBackground;
    recipe.backgroundTolerance = settings.removeBackground ? settings.backgroundTolerance : 0;
    recipe.removeEnclosed = settings.removeBackground && settings.removeEnclosed;
    recipe.subjectOnly = settings.subjectOnly;
    recipe.invert = settings.invert && settings.clustering == ConversionSettings::Clustering::blackAndWhite;
    return recipe;
}

size_t qHash(const InputPreparingEngine::Recipe& recipe, size_t seed) {
    return qHashMulti(seed, recipe.removeBackground, recipe.backgroundTolerance, recipe.removeEnclosed,
                      recipe.subjectOnly, recipe.invert);
}

size_t qHash(const InputPreparingEngine::Key& key, size_t seed) {
    return qHashMulti(seed, key.input, key.recipe);
}

InputPreparingEngine::InputPreparingEngine(std::shared_ptr<TraceEngine> inner)
    : InputPreparingEngine(
          std::move(inner),
          [](const TraceInput& input, const CancelToken& cancel) {
              return SubjectIsolation::isolate(input, cancel);
          },
          [](const TraceInput& input, int tolerance, bool removeEnclosed) {
              return BackgroundRemoval::remove(input, tolerance, removeEnclosed);
          }) {}

InputPreparingEngine::InputPreparingEngine(std::shared_ptr<TraceEngine> inner, Isolator isolator,
                                           Remover remover)
    : m_inner(std::move(inner)), m_isolator(std::move(isolator)), m_remover(std::move(remover)) {}

QByteArray InputPreparingEngine::trace(const TraceInput& input, const ConversionSettings& settings,
                                       const TraceQuality& quality, const CancelToken& cancel,
                                       const Progress& progress) {
    input.requireMatchingPixels();
    const Key key{input.id(), Recipe::from(settings)};
    if (key.recipe.isIdentity()) {
        {
            QMutexLocker locker(&m_lock);
            // Replaces the key of an earlier prepared trace, so that stats() asks about the plain
            // input again.
            m_lastTraced.insert(input.id(), key);
        }
        return m_inner->trace(input, settings, quality, cancel, progress);
    }

    const Prepared prepared = preparedInput(input, key);
    {
        QMutexLocker locker(&m_lock);
        // Recorded only after the preparation succeeded; a failure throws above and leaves the
        // previous key in place.
        m_lastTraced.insert(input.id(), key);
    }
    // The ids are equal when preparing handed back the caller's own input, which is the caller's
    // to release.
    const bool releaseAfter = prepared.orphaned && prepared.input.id() != input.id();
    try {
        QByteArray svg = m_inner->trace(prepared.input, settings, quality, cancel, progress);
        if (releaseAfter) m_inner->release(prepared.input.id());
        return svg;
    } catch (...) {
        if (releaseAfter) m_inner->release(prepared.input.id());
        throw;
    }
}

// An input that needs no preparing goes on as it is; a prepared one is a
// new image, and the caller's is dropped when the trace ends.
QByteArray InputPreparingEngine::traceOnce(TraceInput input, const ConversionSettings& settings,
                                           const CancelToken& cancel, const Progress& progress) {
    input.requireMatchingPixels();
    // The id is read here because the input may be moved away below.
    const Key key{input.id(), Recipe::from(settings)};
    if (!key.recipe.isIdentity()) return trace(input, settings, TraceQuality::fullOnce(), cancel, progress);
    {
        QMutexLocker locker(&m_lock);
        m_lastTraced.insert(input.id(), key);
    }
    return m_inner->traceOnce(std::move(input), settings, cancel, progress);
}

InputPreparingEngine::Prepared InputPreparingEngine::preparedInput(const TraceInput& input, const Key& key) {
    bool created = false;
    std::shared_ptr<Entry> found;
    {
        QMutexLocker locker(&m_lock);
        found = entry(key, created);
    }

    if (created) {
        // Runs on this thread; no caller's cancellation reaches it, so every
        // waiter gets an answer.
        try {
            found->promise.set_value(prepare(input, key.recipe, CancelToken()));
        } catch (...) {
            // Waiters hold the entry, and with it the promise, so without an answer here they
            // would block for ever.
            found->promise.set_exception(std::current_exception());
        }
        QMutexLocker locker(&m_lock);
        // Needed for failures: get() below then throws before `finished` is set there, and the
        // entry could never be evicted.
        found->finished = true;
    }

    // Throws the preparation's failure; the failed entry stays cached.
    TraceInput result = found->future.get();

    QList<QUuid> giveBack;
    bool orphaned = false;
    {
        QMutexLocker locker(&m_lock);
        // A waiter can get here before the creating thread has taken the lock above, so each
        // caller sets both fields, to the same values.
        found->finished = true;
        found->result = result;
        giveBack = trimCache();
        // Compared after trimming, so that an entry this trim evicted counts as orphaned too.
        // Comparing pointers also catches a key that was released and has since been given a new
        // entry.
        orphaned = m_entries.value(key) != found;
    }
    for (const QUuid& id : giveBack) m_inner->release(id);
    return Prepared{result, orphaned};
}

// A new entry is listed before it is prepared, so that a second caller finds it and waits. The
// cache can exceed its limit until a preparation completes and trims it.
std::shared_ptr<InputPreparingEngine::Entry> InputPreparingEngine::entry(const Key& key, bool& created) {
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd()) {
        touch(key);
        created = false;
        return it.value();
    }
    auto made = std::make_shared<Entry>();
    m_entries.insert(key, made);
    touch(key);
    created = true;
    return made;
}

// Keeps `m_recent` ordered from least to most recently used, with each key in it once. It holds
// the same keys as `m_entries`, so both must change together.
void InputPreparingEngine::touch(const Key& key) {
    m_recent.removeAll(key);
    m_recent.append(key);
}

// Evicts the oldest finished entries and returns the prepared ids to release; the caller holds the
// lock. With seven keys and the oldest still running, the index moves to 1, the second oldest goes
// and the loop ends at six. When too many are running, the list stays above the limit until a
// later call.
QList<QUuid> InputPreparingEngine::trimCache() {
    QList<QUuid> giveBack;
    qsizetype index = 0;
    while (m_recent.size() > kCacheLimit && index < m_recent.size()) {
        const Key key = m_recent.at(index);
        const std::shared_ptr<Entry> victim = m_entries.value(key);
        // A preparation still running keeps its place: its waiters need it.
        if (victim && !victim->finished) {
            ++index;
            continue;
        }
        m_recent.removeAt(index);
        // Forgets the last trace only if it used the evicted key; an input since traced with
        // another recipe keeps its record.
        if (auto it = m_lastTraced.constFind(key.input); it != m_lastTraced.constEnd() && it.value() == key)
            m_lastTraced.erase(it);
        if (victim) {
            m_entries.remove(key);
            // A finished entry may not have its result stored yet. It yields no id here; its
            // callers then find it orphaned and release the image after their trace.
            if (victim->result && victim->result->id() != key.input) giveBack.append(victim->result->id());
        }
    }
    return giveBack;
}

// Each step works on the output of the one before. Inversion comes last, so that removal and
// isolation see the original colours.
TraceInput InputPreparingEngine::prepare(const TraceInput& input, const Recipe& recipe,
                                         const CancelToken& cancel) const {
    TraceInput current = input;
    if (recipe.removeBackground) {
        current = m_remover(current, int(recipe.backgroundTolerance), recipe.removeEnclosed);
        // The remover takes no token, so cancellation is checked once it returns.
        cancel.throwIfCancelled();
    }
    if (recipe.subjectOnly) current = m_isolator(current, cancel);
    if (recipe.invert) current = inverted(current);
    return current;
}

TraceInput InputPreparingEngine::inverted(const TraceInput& input) {
    input.requireMatchingPixels();
    QByteArray bytes = input.rgba();
    // data() detaches the copy, so the input's own pixels are not changed.
    auto* px = reinterpret_cast<unsigned char*>(bytes.data());
    const qint64 count = bytes.size() / 4;
    for (qint64 i = 0; i < count; ++i) {
        unsigned char* p = px + 4 * i;
        const unsigned char a = p[3];
        for (int c = 0; c < 3; ++c) {
            // A premultiplied channel runs from 0 to alpha, so it is inverted within that range:
            // 100 at alpha 128 becomes 28, and a value above alpha becomes 0. Without
            // premultiplication 200 becomes 55. Alpha itself is kept.
            if (input.premultiplied())
                p[c] = p[c] > a ? 0 : static_cast<unsigned char>(a - p[c]);
            else
                p[c] = static_cast<unsigned char>(255 - p[c]);
        }
    }
    return TraceInput(bytes, input.width(), input.height(), input.premultiplied());
}

// Drops what is kept for the input under every recipe; the caller holds the lock. The entries are
// returned so that their prepared ids can be released once it is free.
QList<std::shared_ptr<InputPreparingEngine::Entry>> InputPreparingEngine::removeEntries(
    const QUuid& inputId) {
    QList<std::shared_ptr<Entry>> removed;
    m_recent.removeIf([&](const Key& key) { return key.input == inputId; });
    m_lastTraced.remove(inputId);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().input == inputId) {
            removed.append(it.value());
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

void InputPreparingEngine::release(const QUuid& inputId) {
    QList<QUuid> giveBack;
    {
        QMutexLocker locker(&m_lock);
        // A removed entry still preparing is not stopped: its waiters get
        // their answer and release the prepared input after their trace.
        for (const auto& removed : removeEntries(inputId))
            if (removed->result && removed->result->id() != inputId) giveBack.append(removed->result->id());
    }
    // Passed on even when nothing was cached, since the inner engine also sees inputs that needed
    // no preparing.
    m_inner->release(inputId);
    for (const QUuid& id : giveBack) m_inner->release(id);
}

// The caller holds the lock. Gives nothing when the input has no recorded trace or its prepared
// image is not in the cache; stats() then asks about the input itself.
std::optional<TraceInput> InputPreparingEngine::cachedPreparedInput(const TraceInput& input) const {
    const auto it = m_lastTraced.constFind(input.id());
    if (it == m_lastTraced.constEnd()) return std::nullopt;
    if (it.value().recipe.isIdentity()) return input;
    const std::shared_ptr<Entry> found = m_entries.value(it.value());
    if (!found || !found->result) return std::nullopt;
    return found->result;
}

std::optional<TraceStats> InputPreparingEngine::stats(const TraceInput& input, const TraceQuality& quality) {
    std::optional<TraceInput> prepared;
    {
        QMutexLocker locker(&m_lock);
        prepared = cachedPreparedInput(input);
    }
    return m_inner->stats(prepared ? *prepared : input, quality);
}
