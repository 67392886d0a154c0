#pragma once

#include <QIODevice>
#include <QtGlobal>

#include "trace/records/CancelToken.h"

// Another device read through as it is, until a token is cancelled: from
// then on it reads as the file's end. A reader that decodes a whole image in
// one call (Qt's image readers) reads its file as it decodes, so it gives up
// at its next read rather than decoding on to the end; its caller then
// throws the cancellation (a reader may keep what it read as a short file).
//
// A read never fails (-1), not even when the inner device's does: libtiff
// 4.5 adds -1 to the bytes it has and clears its strip buffer from one byte
// before the buffer. Reads are buffered (QIODevice's 16 KiB), so that a
// reader reading a byte at a time (Qt's BMP reader on a run-length file)
// costs no call to the inner device per byte; what the buffer holds is still
// read after the cancellation, the next read from the inner device is the
// end. A long read (a large strip, a whole WebP file) goes to the inner
// device in pieces, the token asked before each.
class CancellableDevice final : public QIODevice {
public:
    // Opened for reading at `inner`'s position, which it then moves (ahead
    // of this device's own, by what the buffer holds).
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

// While one lives on a thread and its token is cancelled, the complaints the
// image libraries make on that thread about the file gone short (Qt's
// messages below critical but those of Plumet's own categories, libtiff's
// errors and warnings) are dropped: a decode given up on purpose is no
// damaged file. Other threads, and this one before the cancellation or
// outside the scope, are heard as before. libpng's errors in Qt's PNG reader
// are beyond it: Qt 6.4 gives libpng no error handler, and libpng prints
// them on the standard error itself.
class QuietOnceCancelled final {
public:
    explicit QuietOnceCancelled(const CancelToken& cancel);
    ~QuietOnceCancelled();
    QuietOnceCancelled(const QuietOnceCancelled&) = delete;
    QuietOnceCancelled& operator=(const QuietOnceCancelled&) = delete;

    // Whether this thread is in a scope whose token is cancelled.
    static bool here();

    // Puts Qt's messages through the test first: installs a message handler
    // that drops those above and hands every other to the handler installed
    // before, which it returns. The application does it once, at start.
    static QtMessageHandler installMessageFilter();

    // Puts libtiff's errors and warnings through the test (libtiff's own
    // handlers, or those set before, print the rest); loads libtiff. Any
    // thread, any number of times.
    static void coverLibtiff();

private:
    const CancelToken* m_outer;
};
