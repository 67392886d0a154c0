#pragma once

#include <QBuffer>
#include <algorithm>
#include <limits>

#include "trace/records/CancelToken.h"

namespace plumet::test {

// A file in memory that cancels its token once half of it has been read,
// as a quit lands while a decode is under way, and tells how far its reader
// went, how much it read after the cancellation and how many reads it made.
class CancellingBuffer final : public QBuffer {
public:
    explicit CancellingBuffer(const CancelToken& token) : m_token(token) {}
    // Cancels once `afterBytes` bytes have been read, or at the end of read
    // number `afterReads` (counting from 1) when that comes first; never
    // with kNever for both.
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    CancellingBuffer(const CancelToken& token, qint64 afterBytes, qint64 afterReads)
        : m_token(token), m_afterBytes(afterBytes), m_afterReads(afterReads) {}

    qint64 furthest = 0;
    qint64 readAfterCancel = 0;
    qint64 reads = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const bool after = m_token.isCancelled();
        const qint64 got = std::max<qint64>(QBuffer::readData(data, maxSize), 0);
        furthest = std::max(furthest, pos() + got);
        (after ? readAfterCancel : m_read) += got;
        ++reads;
        const qint64 afterBytes = m_afterBytes < 0 ? size() / 2 + 1 : m_afterBytes;
        if (m_read >= afterBytes || reads >= m_afterReads) m_token.cancel();
        return got;
    }

private:
    CancelToken m_token;
    qint64 m_afterBytes = -1;  // half the file
    qint64 m_afterReads = kNever;
    qint64 m_read = 0;
};

}  // namespace plumet::test
