#pragma once

#include <QFuture>
#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "settings/ConversionSettings.h"
#include "trace/records/CancelToken.h"

class QThreadPool;

// The memory that reduced decodes (suitability grading, row thumbnails) may
// hold at once, as one account for the whole process: they run on many
// threads, and a cap on each decode alone lets a drop of small files cost
// gigabytes together. A decode takes its share (its cost from the file's
// header) before it starts and gives it back when it ends. One that cannot
// have it waits its turn, first come first served among those of its
// priority (a higher one goes first: a row thumbnail, which a conversion
// waits for, before the gradings of images not started yet), so that a
// large decode is never passed over for good by small ones. It is skipped instead (no grade,
// no thumbnail; the trace depends on neither) when it is larger than the
// whole account, when even alone it would not fit the memory free now, when
// its caller cancels, or once it has waited `longestWait` with no share
// given back: a long queue that keeps moving is served whatever its length.
//
// A wait holds no thread: a decode is put on its pool only once its share is
// granted, so the pools that also read, trace and save never fill up with
// decodes waiting for memory; and there it goes at its priority, below the
// reads, traces and saves a user waits for (TaskPools::Priority).
//
// Threading: any thread.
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
    // Waits still queued end without a share.
    ~DecodeAllowance();
    DecodeAllowance(const DecodeAllowance&) = delete;
    DecodeAllowance& operator=(const DecodeAllowance&) = delete;

    // The process's account: kCapacity, or less when the system has less to
    // spare (its available memory less the trace budget's safety margin).
    static DecodeAllowance& shared();

    struct Account;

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
        friend struct Account;
        friend class DecodeAllowance;
        Share(std::shared_ptr<Account> account, qint64 bytes)
            : m_account(std::move(account)), m_bytes(bytes) {}
        void giveBack();
        std::shared_ptr<Account> m_account;
        qint64 m_bytes = 0;
    };

    // Runs once with the share, or with an empty one when the decode is
    // skipped. It must not block: it starts the decode or drops the share.
    using Granted = std::function<void(Share)>;

    // Asks for `bytes` and returns at once. `granted` runs here, before this
    // returns, when the share can be had now or never; else later, on the
    // thread that gives back the memory it waits for, that cancels
    // `cancel`, or on the account's own timer at the longest wait. Waits of
    // a higher `priority` are served first.
    void request(qint64 bytes, const CancelToken& cancel, Granted granted, int priority = 0);

    // A share now, or an empty one when it cannot be had without waiting.
    Share tryTake(qint64 bytes);

    // Bytes the shares hold now, and the decodes waiting for theirs.
    qint64 held() const;
    qsizetype waiting() const;

    // Decodes the image file at `path` reduced to `maxDimension` on `pool`,
    // once a share of this account sized from its header is granted
    // (TraceMemoryBudget::checkReducedDecodingFile, read on `pool` too), both
    // jobs and the wait for the share at `priority`. The
    // future reports that function's exceptions (an image the trace with
    // `settings` refuses within `budget`; a header that gives no size) and
    // those of ImageFileDecoder::decode; it gives none when the decode is
    // skipped, cancelled, or stopped by the quit (it need not be cancelled
    // for that). A continuation attached without a context runs in the
    // decode's own job. A job dropped unstarted (at quit) ends the future
    // cancelled, with no result.
    QFuture<std::optional<QImage>> decodeReduced(QThreadPool* pool, const QString& path, int maxDimension,
                                                 const ConversionSettings& settings, qint64 budget,
                                                 const CancelToken& cancel, int priority = 0);

private:
    std::shared_ptr<Account> m_account;
    std::thread m_timer;  // ends waits at the longest wait
};
