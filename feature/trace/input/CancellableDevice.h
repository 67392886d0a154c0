#pragma once

#include <QIODevice>

#include "trace/records/CancelToken.h"

// Another device read through as it is, until a token is cancelled: from
// then on every read fails. A reader that decodes a whole image in one call
// (Qt's image readers) reads its file as it decodes, so it gives up at its
// next read rather than decoding on to the end.
class CancellableDevice final : public QIODevice {
public:
    // Opened for reading at `inner`'s position, which it then moves.
    CancellableDevice(QIODevice& inner, const CancelToken& cancel);

    bool isSequential() const override { return m_inner.isSequential(); }
    qint64 size() const override { return m_inner.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_inner;
    CancelToken m_cancel;
};
