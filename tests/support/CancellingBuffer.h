#pragma once

#include <QBuffer>
#include <algorithm>

#include "trace/records/CancelToken.h"

namespace plumet::test {

// A file in memory that cancels its token once half of it has been read,
// as a quit lands while a decode is under way, and tells how far its reader
// went and how much it read after the cancellation.
class CancellingBuffer final : public QBuffer {
public:
    explicit CancellingBuffer(const CancelToken& token) : m_token(token) {}
    qint64 furthest = 0;
    qint64 readAfterCancel = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const bool after = m_token.isCancelled();
        const qint64 got = std::max<qint64>(QBuffer::readData(data, maxSize), 0);
        furthest = std::max(furthest, pos() + got);
        (after ? readAfterCancel : m_read) += got;
        if (m_read > size() / 2) m_token.cancel();
        return got;
    }

private:
    CancelToken m_token;
    qint64 m_read = 0;
};

}  // namespace plumet::test
