/*
 * Checks the PNG bytes the encoder writes, once by taking the file apart by hand and once by
 * reading it back with Qt. The layout tests split the file into chunks and unpack the IDAT data to
 * see the raw scanlines. The round trips compare pixels only, so they hold for any valid
 * compression or filtering.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QtEndian>

#include "trace/tools/PNGEncoder.h"

namespace {

struct Chunk {
    QByteArray type;
    QByteArray data;
};

// Starts behind the 8-byte signature and steps over length, type, data and CRC, 12 bytes plus the
// data: IHDR at 8 with 13 bytes of data puts the next chunk at 33. The CRC is skipped, not
// verified.
QList<Chunk> chunks(const QByteArray& png) {
    QList<Chunk> found;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        found.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += 12 + qsizetype(length);
    }
    return found;
}

QByteArray inflate(const QByteArray& zlibStream, quint32 rawSize) {
    // qUncompress reads a big-endian size before the zlib stream.
    QByteArray framed(4, '\0');
    qToBigEndian(rawSize, framed.data());
    return qUncompress(framed + zlibStream);
}

TraceInput twoPixels(bool premultiplied, const QByteArray& rgba) {
    return TraceInput(rgba, 2, 1, premultiplied);
}

}  // namespace

TEST(PNGEncoder, TwoByOneFileLayout) {
    const QByteArray png = PNGEncoder::encode(twoPixels(false, QByteArray::fromHex("ff0000ff0000ff80")));
    EXPECT_EQ(png.left(8), QByteArray::fromHex("89504e470d0a1a0a"));
    const QList<Chunk> list = chunks(png);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].type, "IHDR");
    EXPECT_EQ(list[0].data, QByteArray::fromHex("00000002000000010806000000"));
    EXPECT_EQ(list[1].type, "IDAT");
    // One row takes 1 filter byte plus 2 pixels of 4 bytes, hence 9; the leading 00 means no
    // filter.
    EXPECT_EQ(inflate(list[1].data, 9), QByteArray::fromHex("00ff0000ff0000ff80"));
    EXPECT_EQ(png.right(12), QByteArray::fromHex("0000000049454e44ae426082"));
}

TEST(PNGEncoder, DecodesBackWithQt) {
    const QByteArray png = PNGEncoder::encode(twoPixels(false, QByteArray::fromHex("ff0000ff0000ff80")));
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.constBits()), 8),
              QByteArray::fromHex("ff0000ff0000ff80"));
}

TEST(PNGEncoder, PremultipliedInputIsWrittenStraight) {
    const QByteArray png = PNGEncoder::encode(twoPixels(true, QByteArray::fromHex("ff0000ff00004080")));
    const QList<Chunk> list = chunks(png);
    ASSERT_EQ(list.size(), 3);
    // Blue 0x40 at alpha 0x80 is 64 * 255 / 128 = 127.5, which must round up to 0x80. The opaque
    // pixel stays as it is.
    EXPECT_EQ(inflate(list[1].data, 9), QByteArray::fromHex("00ff0000ff00008080"));
}

TEST(PNGEncoder, LargerImageRoundTrips) {
    const int w = 37, h = 23;
    QByteArray rgba(w * h * 4, '\0');
    for (int i = 0; i < rgba.size(); ++i) rgba[i] = char((i * 7 + i / 5) & 0xFF);
    // At alpha 255 straight and premultiplied colours are equal, so the comparison can ask for
    // exact bytes.
    for (int i = 3; i < rgba.size(); i += 4) rgba[i] = char(255);
    QImage image;
    ASSERT_TRUE(image.loadFromData(PNGEncoder::encode(TraceInput(rgba, w, h, false)), "PNG"));
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(image.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), w * 4),
                  rgba.mid(y * w * 4, w * 4));
}
