/*
 * Builds PNG files in memory for readers that must cope with long text or with a chunk length the
 * data does not back up. Both builders start from the same header and add chunks in file order;
 * one helper gives a chunk its length and CRC, and only the broken last chunk is put together
 * without it.
 */
#include "support/PngChunkBomb.h"

#include <zlib.h>

#include <QColorSpace>
#include <QtEndian>

namespace test_support {
namespace {

constexpr int kSide = 16;

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

void appendChunk(QByteArray& file, const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    file += bigEndian(quint32(data.size())) + body +
            bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

QByteArray header(int depth, bool rgb) {
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr = bigEndian(kSide) + bigEndian(kSide);
    ihdr.append(char(depth)).append(char(rgb ? 2 : 0)).append(3, '\0');
    appendChunk(file, "IHDR", ihdr);
    return file;
}

void appendImage(QByteArray& file, int depth, bool rgb) {
    // Whole bytes at every depth, as the side is 16: 1-bit grey gives 2, 8-bit RGB gives 48.
    const int rowBytes = kSide * (rgb ? 3 : 1) * depth / 8;
    QByteArray raw;
    for (int y = 0; y < kSide; ++y) raw.append('\0').append(QByteArray(rowBytes, char(0x40 + 8 * y)));
    QByteArray packed(qsizetype(compressBound(uLong(raw.size()))), '\0');
    // compress() reads length as the room available and sets it to the bytes written.
    uLongf length = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &length,
             reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()));
    packed.truncate(qsizetype(length));
    appendChunk(file, "IDAT", packed);
}

}  // namespace

QByteArray pngChunkBomb(const char* type, int depth, bool afterImage, bool profile) {
    const bool rgb = depth == 8;
    QByteArray file = header(depth, rgb);
    if (profile) {
        const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        QByteArray packed(qsizetype(compressBound(uLong(icc.size()))), '\0');
        uLongf length = uLongf(packed.size());
        compress(reinterpret_cast<Bytef*>(packed.data()), &length,
                 reinterpret_cast<const Bytef*>(icc.constData()), uLong(icc.size()));
        // The profile name, its ending NUL and compression method 0 come before the zlib stream.
        appendChunk(file, "iCCP", QByteArray("P3\0\0", 4) + packed.left(qsizetype(length)));
    }
    if (afterImage) appendImage(file, depth, rgb);
    // For RGB without the options: 8 bytes of signature, 25 of IHDR, 8 of length and type and 16
    // of data make 57. No CRC or IEND follows.
    return file + bigEndian(0x7fffffff) + QByteArray(type, 4) + QByteArray("keyword\0xxxxxxxx", 16);
}

QByteArray pngWithText(qsizetype textBytes, bool gamma) {
    QByteArray file = header(8, true);
    if (gamma) appendChunk(file, "gAMA", bigEndian(55555));
    appendChunk(file, "tEXt", QByteArray("Comment\0", 8) + QByteArray(textBytes, 'a'));
    appendImage(file, 8, true);
    appendChunk(file, "IEND", {});
    return file;
}

}  // namespace test_support
