/*
 * Makes PNG and JPEG test pictures with a chosen layout of chunks or segments. The patterned
 * pictures share one fixed formula, and the functions that take JPEG bytes return a copy with
 * segments or fill bytes put in, relying on the first two bytes being the start marker. Noise and
 * padding come from fixed seeds, so they repeat from run to run.
 */
#include "support/PngFiles.h"

#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace test_support {
namespace {

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return bigEndian(quint32(data.size())) + body +
           bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// qCompress puts four bytes of uncompressed size before the zlib stream; PNG has no place for
// them.
QByteArray zlibStream(const QByteArray& raw) {
    return qCompress(raw).mid(4);
}

QByteArray pngHeader(quint32 width, quint32 height, int depth, int colourType) {
    QByteArray data = bigEndian(width) + bigEndian(height);
    data.append(char(depth)).append(char(colourType)).append(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", data);
}

// Soft ramps, a hard edge and a band of varying transparency, as a fraction
// of full scale for channel `c` (3 is alpha).
double pattern(int x, int y, int c) {
    if (c == 3) return x < 40 ? 1.0 : (y % 29) / 28.0;
    const double edge = (x + 2 * y) % 53 < 20 ? 0.8 : 0.1;
    // Each divisor is the largest value in a 157 x 101 picture, so the ramps end at 1.0 and the
    // result stays between 0.05 and 0.9.
    const double ramp = c == 0 ? x / 156.0 : c == 1 ? y / 100.0 : (x + y) / 256.0;
    return 0.5 * ramp + 0.5 * edge;
}

QByteArray segment(int marker, const QByteArray& data) {
    QByteArray out;
    out.append(char(0xff)).append(char(marker));
    // The length counts its own two bytes but not the marker: 11 bytes of data give 00 0d. Data
    // may be 65533 bytes at most.
    out.append(char((data.size() + 2) >> 8)).append(char((data.size() + 2) & 0xff));
    return out + data;
}

}  // namespace

QByteArray pngChunk(const char* type, const QByteArray& data) {
    return chunk(type, data);
}

// Depth 16 gives RGB without alpha, 8 gives RGBA; samples are written in whole bytes, so no other
// depth fits. The chunks go between IHDR and IDAT in the order given.
QByteArray pngPicture(int depth, const PngChunkList& chunks) {
    constexpr int kWidth = 157, kHeight = 101;
    const bool deep = depth == 16;
    const int channels = deep ? 3 : 4;
    QByteArray raw;
    for (int y = 0; y < kHeight; ++y) {
        raw.append('\0');
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                if (deep) {
                    const int v = int(pattern(x, y, c) * 65535 + 0.5);
                    raw.append(char(v >> 8)).append(char(v & 0xff));
                } else {
                    raw.append(char(int(pattern(x, y, c) * 255 + 0.5)));
                }
            }
    }
    QByteArray file = pngHeader(kWidth, kHeight, depth, deep ? 2 : 6);
    for (const auto& [type, data] : chunks) file += chunk(type.constData(), data);
    return file + chunk("IDAT", zlibStream(raw)) + chunk("IEND", {});
}

PngChunkList textBetweenTimeStamps(int pairs) {
    PngChunkList chunks;
    const QByteArray stamp = QByteArray::fromHex("07ea0c110b1f29");  // 2026-12-17 11:31:41
    for (int i = 0; i < pairs; ++i) {
        chunks.append({"tEXt", "Comment" + QByteArray(1, '\0') + "line " + QByteArray::number(i)});
        chunks.append({"tIME", stamp});
    }
    return chunks;
}

// Returns the data of an iCCP chunk, without its frame; a paddedTo no larger than the profile adds
// nothing.
QByteArray displayP3ProfileChunk(qsizetype paddedTo) {
    QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    if (paddedTo > profile.size()) {
        QRandomGenerator random(7);
        QByteArray padding(paddedTo - profile.size(), '\0');
        // Random bytes hardly compress, so the chunk grows along with the profile. Only whole
        // words are filled: up to three bytes at the end stay zero.
        random.fillRange(reinterpret_cast<quint32*>(padding.data()), padding.size() / 4);
        profile += padding;
        // An ICC profile starts with its own size, which must count the padding.
        qToBigEndian(quint32(profile.size()), profile.data());
    }
    return QByteArray("P3\0\0", 4) + zlibStream(profile);
}

// chunkBytes is the most data one IDAT holds and must be above 0, because drain goes on while the
// output buffer has no room left.
bool writeNoisyPng(const QString& path, int width, int height, int chunkBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (file.write(pngHeader(quint32(width), quint32(height), 16, 2)) <= 0) return false;
    z_stream z{};
    // Level 0 stores the rows uncompressed, so the file is no smaller than its pixels.
    if (deflateInit(&z, 0) != Z_OK) return false;
    std::vector<Bytef> row(size_t(width) * 6 + 1, 0);
    QByteArray out(chunkBytes, '\0');
    quint32 state = 2463534242u;
    bool ok = true;
    const auto drain = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
            const qsizetype produced = out.size() - qsizetype(z.avail_out);
            if (produced > 0 && file.write(chunk("IDAT", out.left(produced))) <= 0) return false;
        } while (z.avail_out == 0);
        return true;
    };
    for (int y = 0; ok && y < height; ++y) {
        for (size_t i = 1; i < row.size(); ++i) {
            // An xorshift step; the state must not start at 0, which it would never leave.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[i] = Bytef(state);
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    return ok && file.write(chunk("IEND", {})) > 0 && file.flush();
}

// The size is that of the stored picture; orientation 6 makes a reader that honours it show height
// x width.
QByteArray jpegPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y,
                qRgb(int(pattern(x % 157, y % 101, 0) * 255), int(pattern(x % 157, y % 101, 1) * 255),
                     int(pattern(x % 157, y % 101, 2) * 255)));
    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image)) return {};
    return withExifOrientation(written, 6);
}

QByteArray jpegWithFillBytes(const QByteArray& jpeg, qint64 fillBytes) {
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0) return {};
    // JPEG allows any number of 0xff bytes before a marker, so the fill does not change the
    // picture.
    return jpeg.left(2) + segment(0xfe, "one comment") + jpeg.mid(2, frame - 2) +
           QByteArray(qsizetype(fillBytes), char(0xff)) + jpeg.mid(frame);
}

// An empty comment takes four bytes, ff fe 00 02, so a count of 1000 adds 4000.
QByteArray jpegWithEmptyComments(const QByteArray& jpeg, qint64 count) {
    return jpeg.left(2) + segment(0xfe, {}).repeated(qsizetype(count)) + jpeg.mid(2);
}

QByteArray pngOfOneByteChunks(int depth) {
    const QByteArray whole = pngPicture(depth, {{"tEXt", QByteArray("Comment\0one text chunk", 22)}});
    // The length field stands four bytes before the type, and the data starts eight bytes after
    // the field does. pngPicture writes a single IDAT, so this is the whole stream.
    const qsizetype data = whole.indexOf("IDAT") - 4;
    const qsizetype length = qFromBigEndian<quint32>(whole.constData() + data);
    QByteArray file = whole.left(data);
    for (qsizetype i = 0; i < length; ++i) file += chunk("IDAT", whole.mid(data + 8 + i, 1));
    return file + chunk("IEND", {});
}

// Gives 26 bytes. The SHORT sits at the front of its four-byte value field, so the six zeros are
// the two bytes left in that field and the four-byte offset of the next IFD.
QByteArray exifOrientation(int orientation) {
    // Big-endian TIFF header, one IFD of one SHORT entry (tag 0x112), no next IFD.
    return QByteArray("MM\0*\0\0\0\x08\0\x01", 10) + QByteArray::fromHex("0112000300000001") + char(0) +
           char(orientation) + QByteArray(6, '\0');
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool afterXmp) {
    const QByteArray exif = segment(0xe1, QByteArray("Exif\0\0", 6) + exifOrientation(orientation));
    const QByteArray xmp =
        afterXmp ? segment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)) : QByteArray();
    // With afterXmp the Exif block is the second APP1 segment, so a reader that looks only at the
    // first misses it.
    return jpeg.left(2) + xmp + exif + jpeg.mid(2);
}

QImage orientedByHand(const QImage& stored, int orientation) {
    const QImage from = stored.convertToFormat(QImage::Format_ARGB32);
    const int w = from.width(), h = from.height();
    // Orientations 5 to 8 swap the sides. A stored 3 x 2 picture with orientation 6 is shown 2 x
    // 3, its top left pixel taken from stored (0, 1), the bottom left.
    const bool quarter = orientation >= 5;
    QImage shown(quarter ? h : w, quarter ? w : h, QImage::Format_ARGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // Where the shown pixel lies in the stored picture, by
            // orientation: as stored, mirrored, half a turn, flipped,
            // transposed, a quarter clockwise, transversed, a quarter
            // anticlockwise.
            const QPoint at[9] = {
                {},     {x, y},         {w - 1 - x, y},         {w - 1 - x, h - 1 - y}, {x, h - 1 - y},
                {y, x}, {y, h - 1 - x}, {w - 1 - y, h - 1 - x}, {w - 1 - y, x}};
            shown.setPixel(x, y, from.pixel(at[orientation >= 1 && orientation <= 8 ? orientation : 1]));
        }
    shown.setColorSpace(from.colorSpace());
    return shown;
}

// commentBytes counts text, not the four bytes of marker and length per segment: 200000 gives two
// halves of 100000, each split into 65533 and 34467.
QByteArray jpegWithComments(const QByteArray& jpeg, qint64 commentBytes) {
    // The most a segment holds.
    static constexpr qsizetype kLongest = 65533;
    const auto comments = [](qint64 bytes) {
        QByteArray out;
        for (qint64 done = 0; done < bytes; done += kLongest)
            out += segment(0xfe, QByteArray(qsizetype(std::min<qint64>(kLongest, bytes - done)), 'c'));
        return out;
    };
    // The first half after the start; the second before the first scan,
    // beside an XMP block and a segment after fill bytes.
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    if (scan < 0) return {};
    const QByteArray xmp = segment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    // mid(1) drops the marker's own 0xff, as the last of the three stands for it: two fill bytes
    // remain.
    const QByteArray filled = QByteArray("\xff\xff\xff", 3) + segment(0xfe, "after fill bytes").mid(1);
    return jpeg.left(2) + comments(commentBytes / 2) + jpeg.mid(2, scan - 2) + xmp + filled +
           comments(commentBytes - commentBytes / 2) + segment(0xec, "Ducky") + jpeg.mid(scan);
}

}  // namespace test_support
