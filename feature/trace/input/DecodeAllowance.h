#pragma once

#include <QImage>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "settings/ConversionSettings.h"
#include "trace/records/CancelToken.h"

// The memory that reduced decodes (suitability grading, row thumbnails) may
// hold at once, as one account for the whole process: they run on many
// threads, and a cap on each decode alone lets a drop of small files cost
// gigabytes together. A decode takes its share (its estimate from the file's
// header) before it starts and gives it back when it ends. One that cannot
// have it waits its turn, first come first served, so that a large decode is
// never passed over for good by small ones. It is skipped instead (no grade,
// no thumbnail; the trace depends on neither) when it is larger than the
// whole account, when even alone it would not fit the memory free now, when
// its caller cancels, or once it has waited `longestWait` with no share
// given back: a long queue that keeps moving is served whatever its length.
//
// Threading: any thread. A waiting decode holds its pool thread; that cannot
// deadlock, as a share's holder only decodes and never waits on a pool.
class DecodeAllowance final {
public:
    // What the whole account holds at most.
    static constexpr qint64 kCapacity = qint64(256) << 20;
    // A backstop against a decode stuck on its file (a hung network share):
    // the waits behind it end. Counted from the last share given back.
    static constexpr std::chrono::milliseconds kLongestWait = std::chrono::seconds(60);

    // Bytes the machine can spare now, for the decodes not yet running.
    using SpareMemory = std::function<qint64()>;

    DecodeAllowance(qint64 capacity, SpareMemory spare, std::chrono::milliseconds longestWait);
    DecodeAllowance(const DecodeAllowance&) = delete;
    DecodeAllowance& operator=(const DecodeAllowance&) = delete;

    // The process's account: kCapacity, or less when the system has less to
    // spare (its available memory less the trace budget's safety margin).
    static DecodeAllowance& shared();

    // Bytes taken from an account, given back when the share goes; empty
    // when the decode is skipped.
    class Share final {
    public:
        Share() = default;
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();
        explicit operator bool() const { return m_account != nullptr; }

    private:
        friend class DecodeAllowance;
        Share(DecodeAllowance* account, qint64 bytes) : m_account(account), m_bytes(bytes) {}
        void giveBack();
        DecodeAllowance* m_account = nullptr;
        qint64 m_bytes = 0;
    };

    // Takes `bytes`, waiting in turn while other decodes hold the account;
    // an empty share when the decode is to be skipped (above).
    Share take(qint64 bytes, const CancelToken& cancel);

    // Bytes the shares hold now, and the decodes waiting for theirs.
    qint64 held() const;
    qsizetype waiting() const;

    // Decodes the image file at `path` reduced to `maxDimension` under a
    // share of this account, sized from its header
    // (TraceMemoryBudget::checkReducedDecodingFile, which throws for an
    // image the trace with `settings` refuses within `budget` and for a file
    // whose header gives no size; ImageFileDecoder::decode throws for one it
    // cannot read). None when the decode is skipped.
    std::optional<QImage> decodeReduced(const QString& path, int maxDimension,
                                        const ConversionSettings& settings, qint64 budget,
                                        const CancelToken& cancel);

private:
    const qint64 m_capacity;
    const SpareMemory m_spare;
    const std::chrono::milliseconds m_longestWait;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;  // a share given back, a turn ended, a caller cancelled
    qint64 m_held = 0;         // guarded by m_mutex, as the fields below
    quint64 m_nextTicket = 0;
    quint64 m_givenBack = 0;        // shares given back so far
    std::deque<quint64> m_waiting;  // tickets in arrival order
};
