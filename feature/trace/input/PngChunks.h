#pragma once

#include <QIODevice>
#include <QList>
#include <memory>

// A PNG as its readers may see it, from a walk over its chunk headers made
// before any of them reads a byte. libpng allocates and clears the whole
// length a text or palette chunk declares before it reads the chunk, keeps
// every text chunk (inflating compressed ones up to its limit each), and Qt
// copies the text again: a file of a few bytes could make a reader hold
// gigabytes. So a chunk whose data runs past the end of the file makes the
// whole file damaged, and the readers are handed the file without the
// chunks no decoder here uses (text, suggested palettes) and without any
// other ancillary chunk longer than kLongestAncillary. Critical chunks are
// kept whatever their size: their data is the image.
//
// Used wherever a PNG reaches Qt's reader or libpng through a QIODevice:
// the application's decoder, its header costing, the tracer tool's Qt
// decoder program.
class PngChunks final {
public:
    // Longer ancillary chunks are skipped: real ICC profiles and EXIF blocks
    // are well below it.
    static constexpr qint64 kLongestAncillary = qint64(4) << 20;
    // What libpng lets one chunk inflate to (its default, which Qt's reader
    // keeps): the readers here set it too, so that all of them take the
    // same colour profiles.
    static constexpr qint64 kLongestInflated = 8000000;

    // Walks the PNG on `file` from its start (any other content is left as
    // it is); `file` must stay open while this is used.
    explicit PngChunks(QIODevice& file);
    ~PngChunks();
    PngChunks(const PngChunks&) = delete;
    PngChunks& operator=(const PngChunks&) = delete;

    // A chunk declares more bytes than the file holds (or the file is made
    // of more skipped runs than any writer makes): no reader is to see it.
    bool damaged() const { return m_damaged; }

    // What the readers read, from its start: the file itself when nothing
    // is skipped, else a view of it without the skipped chunks. Not to be
    // used when damaged.
    QIODevice& device();

    // Bytes a reader holds for the ancillary chunks it sees (ICC profile
    // inflated and copied, EXIF and calibration chunks copied), on top of
    // what it holds for the pixels.
    qint64 heldBytes() const { return m_held; }

private:
    struct Span {
        qint64 from = 0;  // in the file
        qint64 length = 0;
    };
    class View;

    QIODevice& m_file;
    QList<Span> m_kept;
    bool m_damaged = false;
    bool m_skipped = false;
    qint64 m_held = 0;
    std::unique_ptr<View> m_view;
};
