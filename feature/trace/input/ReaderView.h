#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <memory>

#include "trace/input/ReadWindow.h"

// A file as the image readers see it: the file itself, or a view of it
// without the parts that a walk over its headers, made before any reader
// reads a byte, found no reader needs (PngChunks, JpegSegments). The walk
// and the view's reads go through a window of their own (ReadWindow), read
// by positioned reads that neither move the file nor fill its buffer: a
// walk costs a few hundred bytes a part however long the parts are, and a
// read system call per window however short they are. The view remembers
// a bounded number of the places it passed and walks on from the nearest
// one as it is read: any number of skipped parts costs no more memory than
// a few.
class ReaderView {
public:
    virtual ~ReaderView();
    ReaderView(const ReaderView&) = delete;
    ReaderView& operator=(const ReaderView&) = delete;

    // Why no reader is to see the file, for the log; null when they may.
    const char* refusal() const { return m_refusal; }

    // What the readers read, from its start: the file itself when nothing
    // is skipped, else the view. Not to be used when refused; the file must
    // stay open while it is used.
    QIODevice& device();

    // Bytes a reader holds for the parts it sees besides the pixels
    // (colour profiles, EXIF blocks), as the walk counted them.
    qint64 heldBytes() const { return m_held; }

protected:
    // A part of the file, starting where the one before it ended.
    struct Part {
        qint64 length = 0;  // none: the walk ends here
        bool kept = true;
    };

    explicit ReaderView(QIODevice& file);

    // The part that starts at `offset`. `first` on the walk the derived
    // constructor makes (walk()): only that one counts held bytes, notes
    // what it met and refuses the file. The later calls, made as the view
    // is read, must give the same parts.
    virtual Part partAt(qint64 offset, bool first) = 0;

    // The walk over the whole file, once the derived object is ready.
    void walk();

    // `length` bytes of the file at `offset` (fewer at its end), read
    // through the window, without moving the file or filling its buffer.
    qint64 readAt(qint64 offset, char* data, qint64 length);
    QByteArray readAt(qint64 offset, qint64 length);
    qint64 fileSize() const { return m_size; }

    void refuse(const char* why) { m_refusal = why; }
    void hold(qint64 bytes) { m_held += bytes; }

private:
    class View;
    struct Place {
        qint64 inView = 0;
        qint64 inFile = 0;
    };
    // The last remembered place at or before `inView`.
    Place placeBefore(qint64 inView) const;
    // `length` bytes of the file at `offset`, read from the file itself.
    qint64 readFile(qint64 offset, char* data, qint64 length);

    QIODevice& m_file;
    qint64 m_size = 0;
    const char* m_refusal = nullptr;
    qint64 m_held = 0;
    bool m_skipped = false;
    qint64 m_viewSize = 0;
    qint64 m_walked = 0;  // where the last part ends in the file
    QList<Place> m_places;
    qint64 m_stride = 1;  // parts between two remembered places
    std::unique_ptr<View> m_view;
    ReadWindow m_window;
};
