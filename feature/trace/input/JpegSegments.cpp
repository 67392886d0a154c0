#include "trace/input/JpegSegments.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace {

// A profile spans at most this many segments: their sequence numbers are
// single bytes.
constexpr int kMostProfileSegments = 255;
// Fill bytes beyond this many before a marker are kept as a part of their
// own (of this many at most), so that a segment's marker, length and name
// lie within one read.
constexpr int kMostFillBytes = 16;
constexpr qint64 kLongestFill = qint64(64) << 10;
constexpr qint64 kSegmentHead = 64;

}  // namespace

JpegSegments::JpegSegments(QIODevice& file) : ReaderView(file) {
    walk();
}

ReaderView::Part JpegSegments::partAt(qint64 offset, bool first) {
    const qint64 size = fileSize();
    const Part rest{size - offset, true};
    if (offset == 0) return readAt(0, 2) == QByteArrayView("\xff\xd8", 2) ? Part{2, true} : rest;
    char head[kSegmentHead];
    const qint64 got = readAt(offset, head, kSegmentHead);
    qint64 fill = 0;
    while (fill < got && uchar(head[fill]) == 0xff) ++fill;
    if (fill > kMostFillBytes) return {fillRun(offset, fill) - 1, true};
    // Not a marker (libjpeg skips such bytes, warning), or the file's end.
    if (fill == 0 || fill + 3 > got) return rest;
    const int marker = uchar(head[fill]);
    // Markers without a length: TEM, the restarts and the start.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) return {fill + 1, true};
    // The first scan, the end of the image, or no marker at all.
    if (marker == 0xda || marker == 0xd9 || marker == 0x00) return rest;
    const qint64 length = qint64(uchar(head[fill + 1])) << 8 | uchar(head[fill + 2]);
    if (length < 2 || offset + fill + 1 + length > size) return rest;
    const Part segment{fill + 1 + length, true};
    // Comments are saved, then copied into the image's text twice.
    if (marker == 0xfe) return {segment.length, false};
    if (marker >= 0xe0 && marker <= 0xef) {
        const QByteArrayView data(head + fill + 3, got - fill - 3);
        return {segment.length, keepsApplication(marker - 0xe0, offset, data, length - 2, first)};
    }
    return segment;
}

bool JpegSegments::keepsApplication(int n, qint64 offset, QByteArrayView head, qint64 length, bool first) {
    switch (n) {
        case 0:
        case 14:
            // JFIF and Adobe: libjpeg reads their first bytes, saving nothing.
            return true;
        case 1:
            // The orientation: libjpeg's saved copy and Qt's.
            if (!head.startsWith(QByteArrayView("Exif\0\0", 6))) return false;
            if (first && m_exifAt < 0) {
                m_exifAt = offset;
                hold(2 * length);
            }
            return offset == m_exifAt;
        case 2:
            // The colour profile: libjpeg's saved copies, Qt's profile
            // joined from them and its parse.
            if (!head.startsWith(QByteArrayView("ICC_PROFILE\0", 12))) return false;
            if (first && m_profileSegments < kMostProfileSegments) {
                ++m_profileSegments;
                m_lastProfileAt = offset;
                hold(3 * length);
            }
            return offset <= m_lastProfileAt;
        default:
            return false;
    }
}

qint64 JpegSegments::fillRun(qint64 offset, qint64 known) {
    char block[512];
    qint64 run = known;
    while (run < kLongestFill) {
        const qint64 got = readAt(offset + run, block, std::min<qint64>(sizeof block, kLongestFill - run));
        // Eight bytes at a time while they are all fill, then byte by byte.
        qint64 at = 0;
        for (quint64 word = 0; at + 8 <= got; at += 8) {
            std::memcpy(&word, block + at, 8);
            if (word != ~quint64(0)) break;
        }
        while (at < got && uchar(block[at]) == 0xff) ++at;
        run += at;
        if (at < got || got <= 0) break;
    }
    return run;
}
