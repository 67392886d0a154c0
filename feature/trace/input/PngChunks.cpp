#include "trace/input/PngChunks.h"

#include <zlib.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// The PNG format's own bound on a chunk's length.
constexpr qint64 kLongestChunk = 0x7fffffff;
// Real files have a handful of runs of text chunks; the view keeps a span
// for each run of chunks it keeps.
constexpr qsizetype kMostSpans = 4096;
// Enough of an iCCP chunk for its keyword and the deflate block header in
// front of the profile's first bytes.
constexpr qint64 kProfileHead = 1024;

quint32 bigEndianAt(const char* bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | uchar(bytes[i]);
    return value;
}

bool isType(const char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Lower case first letter: the chunk is not needed to show the image.
bool isAncillary(const char* type) {
    return (uchar(type[0]) & 0x20) != 0;
}

// Chunks none of the decoders here reads, and that libpng holds whole
// (several text chunks, each inflated to its limit, and Qt copies each).
bool isNeverDecoded(const char* type) {
    return isType(type, "tEXt") || isType(type, "zTXt") || isType(type, "iTXt") || isType(type, "sPLT");
}

// The size the ICC profile of the iCCP chunk whose `length` bytes of data
// start at `data` states in its first four bytes, inflated: what libpng
// allocates for it. Zero for a profile libpng refuses as too long, its limit
// when the head cannot be read.
qint64 profileBytes(QIODevice& file, qint64 data, qint64 length) {
    if (!file.seek(data)) return PngChunks::kLongestInflated;
    const QByteArray head = file.read(std::min(length, kProfileHead));
    // The keyword, its terminator and the compression method come first.
    const qsizetype keywordEnd = head.indexOf('\0');
    if (keywordEnd < 1 || keywordEnd + 2 > head.size()) return PngChunks::kLongestInflated;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return PngChunks::kLongestInflated;
    unsigned char size[4] = {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.constData() + keywordEnd + 2));
    stream.avail_in = uInt(head.size() - keywordEnd - 2);
    stream.next_out = size;
    stream.avail_out = sizeof size;
    inflate(&stream, Z_SYNC_FLUSH);
    const bool complete = stream.avail_out == 0;
    inflateEnd(&stream);
    if (!complete) return PngChunks::kLongestInflated;
    const qint64 stated = bigEndianAt(reinterpret_cast<const char*>(size));
    return stated > PngChunks::kLongestInflated ? 0 : stated;
}

}  // namespace

// The file's kept spans one after another, read from the file.
class PngChunks::View final : public QIODevice {
public:
    View(QIODevice& file, const QList<Span>& spans) : m_file(file), m_spans(spans) {
        for (const Span& span : m_spans) {
            m_starts.append(m_size);
            m_size += span.length;
        }
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 at = pos();
        qint64 done = 0;
        auto index =
            qsizetype(std::upper_bound(m_starts.cbegin(), m_starts.cend(), at) - m_starts.cbegin()) - 1;
        while (done < maxSize && index >= 0 && index < m_spans.size()) {
            const Span& span = m_spans.at(index);
            const qint64 within = at - m_starts.at(index);
            const qint64 want = std::min(maxSize - done, span.length - within);
            if (want <= 0) {
                ++index;
                continue;
            }
            if (m_file.pos() != span.from + within && !m_file.seek(span.from + within))
                return done > 0 ? done : -1;
            const qint64 got = m_file.read(data + done, want);
            if (got < 0) return done > 0 ? done : -1;
            done += got;
            at += got;
            if (got < want) break;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_file;
    QList<Span> m_spans;
    QList<qint64> m_starts;  // where each span starts in the view
    qint64 m_size = 0;
};

PngChunks::PngChunks(QIODevice& file) : m_file(file) {
    const qint64 size = file.size();
    if (!file.seek(0) || file.read(8) != QByteArrayView(kSignature, 8)) return;
    qint64 offset = 8;
    qint64 keptFrom = 0;
    bool profileSeen = false, exifSeen = false, calibrationSeen = false, scaleSeen = false;
    while (size - offset >= 8 && file.seek(offset)) {
        const QByteArray header = file.read(8);
        if (header.size() != 8) break;
        const qint64 length = bigEndianAt(header.constData());
        const char* type = header.constData() + 4;
        if (length > kLongestChunk || length > size - offset - 8) {
            m_damaged = true;
            return;
        }
        const qint64 end = std::min(size, offset + 12 + length);
        if (isAncillary(type) && (isNeverDecoded(type) || length > kLongestAncillary)) {
            if (offset > keptFrom) m_kept.append({keptFrom, offset - keptFrom});
            keptFrom = end;
            m_skipped = true;
            if (m_kept.size() > kMostSpans) {
                m_damaged = true;
                return;
            }
        } else if (isType(type, "iCCP") && !std::exchange(profileSeen, true)) {
            // libpng's inflated profile and its copy, Qt's copy and its parse.
            m_held += 4 * profileBytes(file, offset + 8, length);
        } else if ((isType(type, "eXIf") && !std::exchange(exifSeen, true)) ||
                   (isType(type, "pCAL") && !std::exchange(calibrationSeen, true)) ||
                   (isType(type, "sCAL") && !std::exchange(scaleSeen, true))) {
            // libpng reads the first of each into a buffer and keeps a copy;
            // Qt copies the EXIF once more.
            m_held += 3 * length;
        }
        offset = end;
        if (isType(type, "IEND")) break;
    }
    if (m_skipped && size > keptFrom) m_kept.append({keptFrom, size - keptFrom});
}

PngChunks::~PngChunks() = default;

QIODevice& PngChunks::device() {
    if (!m_skipped) {
        m_file.seek(0);
        return m_file;
    }
    if (!m_view) m_view = std::make_unique<View>(m_file, m_kept);
    m_view->seek(0);
    return *m_view;
}
