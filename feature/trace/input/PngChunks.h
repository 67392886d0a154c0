#pragma once

#include <QIODevice>

#include "trace/input/ReaderView.h"

// A PNG as its readers may see it, from a walk over its chunk headers made
// before any of them reads a byte. libpng allocates and clears the whole
// length a text or palette chunk declares before it reads the chunk, keeps
// every text chunk (inflating compressed ones up to its limit each), and Qt
// copies the text again: a file of a few bytes could make a reader hold
// gigabytes. So a chunk whose data runs past the end of the file makes the
// whole file damaged, and the readers are handed the file without the
// chunks no reader here uses: text and suggested palettes; a colour profile
// libpng refuses (by its inflated size, whatever its compressed length), or
// any but the first; any EXIF block but the first, or one past libpng's
// chunk limit (kLongestInflated, which no real one nears); any other
// ancillary chunk longer than kLongestAncillary; and every ancillary chunk
// after the image data (Qt's reader reads only text there). Critical
// chunks are kept whatever their size: their data is the image.
//
// Used wherever a PNG reaches Qt's reader or libpng through a QIODevice:
// the application's decoder, its header costing, the catalogue's icons,
// the tracer tool's Qt decoder program.
class PngChunks final : public ReaderView {
public:
    // Longer ancillary chunks other than a profile or an EXIF block are
    // skipped: no reader uses one that long.
    static constexpr qint64 kLongestAncillary = qint64(4) << 20;
    // What libpng lets one chunk inflate to (its default, which Qt's reader
    // keeps): the readers here set it too, so that all of them take the
    // same colour profiles. Longer profiles are refused by libpng.
    static constexpr qint64 kLongestInflated = 8000000;

    // How far the walk goes: the chunks before the image data are all a
    // header probe reads (Qt's size() and png_read_info stop at the first
    // image data chunk); a decode reads them all.
    enum class Extent { Header, Whole };

    // Walks the PNG on `file` from its start (any other content is left as
    // it is); `file` must stay open while this is used.
    explicit PngChunks(QIODevice& file, Extent extent = Extent::Whole);

    // A chunk declares more bytes than the file holds: no reader is to see
    // it (refusal() says so).
    bool damaged() const { return m_damaged; }

private:
    Part partAt(qint64 offset, bool first) override;
    bool keepsAncillary(qint64 offset, const char* type, qint64 length, bool first);

    Extent m_extent;
    bool m_damaged = false;
    // What the first walk met, by offset in the file.
    qint64 m_imageAt = -1;  // the first image data chunk
    qint64 m_profileAt = -1;
    bool m_profileKept = false;
    qint64 m_exifAt = -1;
    bool m_calibrationSeen = false;
    bool m_scaleSeen = false;
};
