#include "trace/input/DecodeAllowance.h"

#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "plx.h"
#include "shell/Log.h"
#include "shell/TaskPools.h"
#include "trace/errors/CancellationError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"

namespace {

constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();
using Clock = std::chrono::steady_clock;

}  // namespace

// The account's bookkeeping, shared with its shares and with the callbacks
// of the tokens that wait, so that either may outlive the allowance.
struct DecodeAllowance::Account : std::enable_shared_from_this<Account> {
    Account(qint64 capacity, SpareMemory spare, std::chrono::milliseconds longestWait)
        : capacity(capacity), spare(std::move(spare)), longestWait(longestWait) {}

    struct Waiter {
        quint64 ticket = 0;
        qint64 bytes = 0;
        int priority = 0;
        Clock::time_point since;
        Granted granted;
    };
    // Answers decided under the lock, given outside it.
    using Answers = std::vector<std::pair<Granted, Share>>;

    const qint64 capacity;
    const SpareMemory spare;
    const std::chrono::milliseconds longestWait;

    mutable std::mutex mutex;
    std::condition_variable timerWake;  // a first waiter, or the end
    qint64 held = 0;                    // guarded by mutex, as the fields below
    quint64 nextTicket = 0;
    Clock::time_point lastGivenBack;
    std::deque<Waiter> waiting;  // by priority, then in arrival order
    bool ending = false;

    // Whether `bytes` more fit beside what is held: in the account, and in
    // the memory free now (which already lacks what running decodes took).
    // Mutex held.
    bool fits(qint64 bytes) const {
        const qint64 free = std::max<qint64>(spare ? spare() : kUnlimited, 0);
        const qint64 room = std::min(capacity, free > kUnlimited - held ? kUnlimited : held + free);
        return bytes <= room - held;
    }

    // Grants the waiters at the front while they fit; one that could never
    // fit is skipped. Mutex held.
    void serve(Answers& answers) {
        while (!waiting.empty()) {
            Waiter& front = waiting.front();
            if (fits(front.bytes)) {
                held += front.bytes;
                answers.emplace_back(std::move(front.granted), Share(shared_from_this(), front.bytes));
            } else if (held == 0) {
                answers.emplace_back(std::move(front.granted), Share());
            } else {
                return;
            }
            waiting.pop_front();
        }
    }

    // When the first wait ends unless a share comes back first: the waits
    // count from their arrival or the last share given back. Mutex held,
    // some waiting.
    Clock::time_point deadline() const {
        const auto oldest =
            std::min_element(waiting.begin(), waiting.end(),
                             [](const Waiter& a, const Waiter& b) { return a.since < b.since; });
        return std::max(oldest->since, lastGivenBack) + longestWait;
    }

    // Skips the waiters whose wait has ended. Mutex held.
    void expire(Clock::time_point now, Answers& answers) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (std::max(it->since, lastGivenBack) + longestWait > now) {
                ++it;
                continue;
            }
            answers.emplace_back(std::move(it->granted), Share());
            it = waiting.erase(it);
        }
        serve(answers);
    }

    // Gives the answers, outside the lock. A share dropped by an answer
    // serves the next waiters within this same loop, not in a deeper call.
    static void answer(Answers answers) {
        thread_local Answers* running = nullptr;
        if (running) {
            for (auto& a : answers) running->push_back(std::move(a));
            return;
        }
        Answers queue = std::move(answers);
        running = &queue;
        for (size_t i = 0; i < queue.size(); ++i) {
            auto [granted, share] = std::move(queue[i]);
            if (granted) granted(std::move(share));
        }
        running = nullptr;
    }

    void giveBack(qint64 bytes) {
        Answers answers;
        {
            const std::lock_guard lock(mutex);
            held -= bytes;
            lastGivenBack = Clock::now();
            serve(answers);
        }
        answer(std::move(answers));
    }

    void cancelWait(quint64 ticket) {
        Answers answers;
        {
            const std::lock_guard lock(mutex);
            const auto it = std::find_if(waiting.begin(), waiting.end(),
                                         [ticket](const Waiter& w) { return w.ticket == ticket; });
            if (it == waiting.end()) return;
            answers.emplace_back(std::move(it->granted), Share());
            waiting.erase(it);
            // Those behind it may fit now.
            serve(answers);
        }
        answer(std::move(answers));
    }

    void request(qint64 bytes, const CancelToken& cancel, Granted granted, int priority) {
        bytes = std::max<qint64>(bytes, 0);
        if (bytes > capacity || cancel.isCancelled()) return granted(Share());
        Answers answers;
        quint64 ticket = 0;
        bool queued = false;
        {
            const std::lock_guard lock(mutex);
            ticket = nextTicket++;
            // Behind every wait of its priority or a higher one.
            const auto behind = std::find_if(waiting.begin(), waiting.end(),
                                             [priority](const Waiter& w) { return w.priority < priority; });
            waiting.insert(behind, {ticket, bytes, priority, Clock::now(), std::move(granted)});
            serve(answers);
            queued = std::any_of(waiting.begin(), waiting.end(),
                                 [ticket](const Waiter& w) { return w.ticket == ticket; });
            if (queued && waiting.size() == 1) timerWake.notify_all();
        }
        answer(std::move(answers));
        // A token cancelled meanwhile runs this at once. It stays registered
        // after a grant, a no-op then: removing it could wait for the
        // token's other callbacks.
        if (queued)
            cancel.onCancel([weak = weak_from_this(), ticket] {
                if (const auto account = weak.lock()) account->cancelWait(ticket);
            });
    }

    // The timer: ends the waits that have lasted too long, until `ending`.
    void time() {
        std::unique_lock lock(mutex);
        while (!ending) {
            if (waiting.empty()) {
                timerWake.wait(lock);
                continue;
            }
            // Deadlines only move later meanwhile: waking early just looks again.
            if (timerWake.wait_until(lock, deadline()) != std::cv_status::timeout) continue;
            Answers answers;
            expire(Clock::now(), answers);
            lock.unlock();
            answer(std::move(answers));
            lock.lock();
        }
    }
};

DecodeAllowance::DecodeAllowance(qint64 capacity, SpareMemory spare, std::chrono::milliseconds longestWait)
    : m_account(std::make_shared<Account>(capacity, std::move(spare), longestWait)) {
    m_timer = std::thread([account = m_account.get()] { account->time(); });
}

DecodeAllowance::~DecodeAllowance() {
    Account::Answers answers;
    {
        const std::lock_guard lock(m_account->mutex);
        m_account->ending = true;
        for (Account::Waiter& waiter : m_account->waiting)
            answers.emplace_back(std::move(waiter.granted), Share());
        m_account->waiting.clear();
    }
    m_account->timerWake.notify_all();
    m_timer.join();
    Account::answer(std::move(answers));
}

DecodeAllowance& DecodeAllowance::shared() {
    // Never destroyed: pool threads may still give shares back at exit.
    static DecodeAllowance* const account = new DecodeAllowance(
        kCapacity,
        [] {
            const uint64_t spare = plx_memory_budget();
            return spare > uint64_t(kUnlimited) ? kUnlimited : qint64(spare);
        },
        kLongestWait);
    return *account;
}

DecodeAllowance::Share::Share(Share&& other) noexcept
    : m_account(std::move(other.m_account)), m_bytes(std::exchange(other.m_bytes, 0)) {}

DecodeAllowance::Share& DecodeAllowance::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        giveBack();
        m_account = std::move(other.m_account);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeAllowance::Share::~Share() {
    giveBack();
}

void DecodeAllowance::Share::giveBack() {
    const std::shared_ptr<Account> account = std::move(m_account);
    if (account) account->giveBack(std::exchange(m_bytes, 0));
}

void DecodeAllowance::request(qint64 bytes, const CancelToken& cancel, Granted granted, int priority) {
    m_account->request(bytes, cancel, std::move(granted), priority);
}

DecodeAllowance::Share DecodeAllowance::tryTake(qint64 bytes) {
    bytes = std::max<qint64>(bytes, 0);
    const std::lock_guard lock(m_account->mutex);
    // Never ahead of those waiting.
    if (bytes > m_account->capacity || !m_account->waiting.empty() || !m_account->fits(bytes)) return {};
    m_account->held += bytes;
    return Share(m_account, bytes);
}

qint64 DecodeAllowance::held() const {
    const std::lock_guard lock(m_account->mutex);
    return m_account->held;
}

qsizetype DecodeAllowance::waiting() const {
    const std::lock_guard lock(m_account->mutex);
    return qsizetype(m_account->waiting.size());
}

QFuture<std::optional<QImage>> DecodeAllowance::decodeReduced(QThreadPool* pool, const QString& path,
                                                              int maxDimension,
                                                              const ConversionSettings& settings,
                                                              qint64 budget, const CancelToken& cancel,
                                                              int priority) {
    using Promise = QPromise<std::optional<QImage>>;
    const auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<std::optional<QImage>> future = promise->future();
    const auto decode = [pool, path, maxDimension, promise, cancel, priority](Share share, qint64 bytes) {
        if (!share) {
            qCDebug(Log::vectorizer())
                << "reduced decode skipped:" << path << "would hold" << (bytes >> 20) << "MB";
            promise->addResult(std::nullopt);
            promise->finish();
            return;
        }
        // std::function wants a copyable job; the share goes when it ends. A
        // job dropped unstarted (at quit) gives it back, and its promise,
        // the last, ends cancelled.
        pool->start(
            [path, maxDimension, promise, cancel, held = std::make_shared<Share>(std::move(share))] {
                // Its picture is not kept at quit: the decode stops there too,
                // whatever its caller's token.
                const TaskPools::StopAtQuit stop(cancel);
                if (stop.token().isCancelled()) {
                    promise->addResult(std::nullopt);
                } else {
                    try {
                        promise->addResult(std::optional<QImage>(
                            ImageFileDecoder::decode(path, maxDimension, stop.token())));
                    } catch (const CancellationError&) {
                        promise->addResult(std::nullopt);
                    } catch (...) {
                        promise->setException(std::current_exception());
                    }
                }
                *held = Share();
                promise->finish();
            },
            priority);
    };
    // The header is read on the pool too: a file on a slow disk never holds
    // up the caller.
    pool->start(
        [account = m_account, path, maxDimension, settings, budget, cancel, promise, decode, priority] {
            if (TaskPools::quitBegun()) {
                promise->addResult(std::nullopt);
                promise->finish();
                return;
            }
            qint64 bytes = 0;
            try {
                bytes = TraceMemoryBudget::checkReducedDecodingFile(path, maxDimension, settings, budget);
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            account->request(
                bytes, cancel, [decode, bytes](Share share) { decode(std::move(share), bytes); }, priority);
        },
        priority);
    return future;
}
