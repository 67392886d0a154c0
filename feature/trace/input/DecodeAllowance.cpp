#include "trace/input/DecodeAllowance.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <algorithm>
#include <limits>
#include <utility>

#include "plx.h"
#include "shell/Log.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"

namespace {

constexpr qint64 kUnlimited = std::numeric_limits<qint64>::max();

}  // namespace

DecodeAllowance::DecodeAllowance(qint64 capacity, SpareMemory spare, std::chrono::milliseconds longestWait)
    : m_capacity(capacity), m_spare(std::move(spare)), m_longestWait(longestWait) {}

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
    : m_account(std::exchange(other.m_account, nullptr)), m_bytes(std::exchange(other.m_bytes, 0)) {}

DecodeAllowance::Share& DecodeAllowance::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        giveBack();
        m_account = std::exchange(other.m_account, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeAllowance::Share::~Share() {
    giveBack();
}

void DecodeAllowance::Share::giveBack() {
    DecodeAllowance* account = std::exchange(m_account, nullptr);
    if (!account) return;
    const QMutexLocker locker(&account->m_mutex);
    account->m_held -= std::exchange(m_bytes, 0);
    ++account->m_givenBack;
    account->m_changed.wakeAll();
}

DecodeAllowance::Share DecodeAllowance::take(qint64 bytes, const CancelToken& cancel) {
    bytes = std::max<qint64>(bytes, 0);
    if (bytes > m_capacity || cancel.isCancelled()) return {};
    // Registered before the lock is taken: an already cancelled token runs
    // the callback at once, on this thread.
    const CancelCallbackScope wakeOnCancel(cancel, [this] {
        const QMutexLocker locker(&m_mutex);
        m_changed.wakeAll();
    });
    QDeadlineTimer deadline(m_longestWait);
    QMutexLocker locker(&m_mutex);
    quint64 givenBack = m_givenBack;
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    Share share;
    while (!cancel.isCancelled()) {
        if (m_waiting.front() == ticket) {
            // The memory free now already lacks what running decodes took.
            const qint64 spare = std::max<qint64>(m_spare ? m_spare() : kUnlimited, 0);
            const qint64 room =
                std::min(m_capacity, spare > kUnlimited - m_held ? kUnlimited : m_held + spare);
            if (bytes <= room - m_held) {
                m_held += bytes;
                share = Share(this, bytes);
                break;
            }
            if (m_held == 0) break;  // it would not fit even alone
        }
        if (!m_changed.wait(&m_mutex, deadline)) break;
        // Decodes ahead are still finishing: the queue is moving, not stuck.
        if (m_givenBack != givenBack) {
            givenBack = m_givenBack;
            deadline.setRemainingTime(m_longestWait);
        }
    }
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    // The next in line looks again.
    m_changed.wakeAll();
    return share;
}

qint64 DecodeAllowance::held() const {
    const QMutexLocker locker(&m_mutex);
    return m_held;
}

qsizetype DecodeAllowance::waiting() const {
    const QMutexLocker locker(&m_mutex);
    return qsizetype(m_waiting.size());
}

std::optional<QImage> DecodeAllowance::decodeReduced(const QString& path, int maxDimension,
                                                     const ConversionSettings& settings, qint64 budget,
                                                     const CancelToken& cancel) {
    const qint64 bytes = TraceMemoryBudget::checkReducedDecodingFile(path, maxDimension, settings, budget);
    const Share share = take(bytes, cancel);
    if (!share) {
        qCDebug(Log::vectorizer()) << "reduced decode skipped:" << path << "would hold" << (bytes >> 20)
                                   << "MB";
        return std::nullopt;
    }
    return ImageFileDecoder::decode(path, maxDimension);
}
