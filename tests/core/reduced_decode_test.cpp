#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <limits>

#include "settings/ConversionSettings.h"
#include "support/CancellingBuffer.h"
#include "support/PngFiles.h"
#include "support/SvgRaster.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/PngRowReader.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/records/CancelToken.h"
#include "trace/tools/PNGEncoder.h"

namespace {

// A PNG of any bit depth, colour type and interlace method, its samples
// given by `sample(x, y, channel)` at the file's depth (palette indices for
// a palette image), unfiltered, with `chunks` before the image data.
struct PngToWrite {
    int width, height, depth, colourType;
    bool interlaced;
    std::function<int(int x, int y, int channel)> sample;
    QList<std::pair<QByteArray, QByteArray>> chunks;
};

int channelsOf(int colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// One row of samples, `count` pixels from column `first` every `step`.
QByteArray packedRow(const PngToWrite& png, int y, int first, int step) {
    QByteArray row;
    int bits = 0;
    uint accumulator = 0;
    const int channels = channelsOf(png.colourType);
    for (int x = first; x < png.width; x += step)
        for (int c = 0; c < channels; ++c) {
            const int value = png.sample(x, y, c);
            if (png.depth == 16) {
                row.append(char(value >> 8)).append(char(value & 0xff));
                continue;
            }
            accumulator = accumulator << png.depth | uint(value);
            bits += png.depth;
            if (bits == 8) {
                row.append(char(accumulator));
                bits = 0;
                accumulator = 0;
            }
        }
    if (bits > 0) row.append(char(accumulator << (8 - bits)));
    return row;
}

QByteArray encodePng(const PngToWrite& png) {
    QByteArray raw;
    const auto addRows = [&](int firstRow, int rowStep, int firstColumn, int columnStep) {
        if (firstColumn >= png.width) return;
        for (int y = firstRow; y < png.height; y += rowStep)
            raw.append('\0').append(packedRow(png, y, firstColumn, columnStep));
    };
    if (png.interlaced) {
        static const int passes[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                         {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
        for (const auto& p : passes) addRows(p[0], p[1], p[2], p[3]);
    } else {
        addRows(0, 1, 0, 1);
    }
    QByteArray header(13, '\0');
    qToBigEndian(quint32(png.width), header.data());
    qToBigEndian(quint32(png.height), header.data() + 4);
    header[8] = char(png.depth);
    header[9] = char(png.colourType);
    header[12] = char(png.interlaced ? 1 : 0);
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    PNGEncoder::appendChunk(file, "IHDR", header);
    for (const auto& [type, data] : png.chunks) PNGEncoder::appendChunk(file, type.constData(), data);
    PNGEncoder::appendChunk(file, "IDAT", PNGEncoder::deflate(raw));
    PNGEncoder::appendChunk(file, "IEND", QByteArray());
    return file;
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Soft gradients, a hard edge and a band of varying transparency, as a
// fraction of full scale for channel `c` (3 is alpha).
double pattern(int x, int y, int c) {
    if (c == 3) return x < 40 ? 1.0 : (y % 29) / 28.0;
    const double edge = (x + 2 * y) % 53 < 20 ? 0.8 : 0.1;
    const double ramp = c == 0 ? x / 156.0 : c == 1 ? y / 100.0 : (x + y) / 256.0;
    return 0.5 * ramp + 0.5 * edge;
}

std::function<int(int, int, int)> scaled(int depth, int alphaChannel) {
    return [depth, alphaChannel](int x, int y, int c) {
        const int top = (1 << depth) - 1;
        return int(pattern(x, y, c == alphaChannel ? 3 : c) * top + 0.5);
    };
}

// What the decoder made of a file Qt reads whole before it reduced it:
// Qt's image in sRGB, premultiplied, smoothly scaled. At 8 bits a channel:
// Qt 6.4 premultiplies the alpha of 16-bit RGBA by itself too.
QImage wholeReadReduced(const QString& path, QSize fitted) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    ImageFileDecoder::convertToSRgb(image);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The file reduced to two sizes differs from Qt's whole read reduced by
// at most two levels of any premultiplied channel.
void expectReducedAsAWholeRead(const QString& path) {
    for (const int side : {40, 97}) {
        SCOPED_TRACE(side);
        const QImage reduced = ImageFileDecoder::decode(path, side);
        const QImage expected = wholeReadReduced(path, reduced.size());
        ASSERT_EQ(std::max(reduced.width(), reduced.height()), side);
        ASSERT_EQ(expected.size(), reduced.size());
        EXPECT_LE(plumet::test::compareImages(reduced, expected).largest, 2);
    }
}

}  // namespace

// Every kind of PNG Qt would read whole is reduced while it is read, to
// what Qt's whole read reduced afterwards gives: transparency from alpha
// channels and tRNS (a palette's entries, a grey or colour value),
// palette indices past the palette as Qt reads them, 16-bit samples, bit
// depths below 8, Adam7 interlacing and the colour space (ICC profile,
// sRGB, gamma with or without chromaticities) converted to sRGB.
TEST(ReducedDecode, APngReducedWhileReadMatchesQtsWholeReadReduced) {
    const auto p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QByteArray chromaticities = bigEndian32(31270) + bigEndian32(32900) + bigEndian32(64000) +
                                      bigEndian32(33000) + bigEndian32(30000) + bigEndian32(60000) +
                                      bigEndian32(15000) + bigEndian32(6000);
    const auto grey = [](int depth) {
        return [depth](int x, int y, int) { return int(pattern(x, y, 0) * ((1 << depth) - 1) + 0.5); };
    };
    // 20 colours with falling opacity; indices 20 to 23 lie past the palette.
    QByteArray palette, opacity;
    for (int i = 0; i < 20; ++i) {
        palette.append(char(i * 12)).append(char(255 - i * 9)).append(char((i * 77) & 0xff));
        opacity.append(char(255 - i * 12));
    }
    const auto indices = [](int count) {
        return [count](int x, int y, int) { return (x / 7 + y / 5) % count; };
    };
    const int w = 157, h = 101;
    const PngToWrite cases[] = {
        {w, h, 16, 6, false, scaled(16, 3), {}},
        {w, h, 16, 2, false, scaled(16, -1), {}},
        {w, h, 16, 0, false, grey(16), {}},
        {w, h, 16, 4, false, scaled(16, 1), {}},
        {w, h, 8, 0, false, grey(8), {}},
        {w, h, 8, 0, false, grey(8), {{"tRNS", QByteArray::fromHex("0066")}}},
        {w,
         h,
         16,
         0,
         false,
         [](int x, int, int) { return x < 60 ? 0x1234 : 0x9abc; },
         {{"tRNS", QByteArray::fromHex("1234")}}},
        {w, h, 4, 0, false, grey(4), {{"tRNS", QByteArray::fromHex("0003")}}},
        {w, h, 2, 0, false, grey(2), {}},
        {w, h, 1, 0, false, grey(1), {{"tRNS", QByteArray::fromHex("0001")}}},
        {w, h, 8, 3, false, indices(24), {{"PLTE", palette}, {"tRNS", opacity.left(12)}}},
        {w, h, 4, 3, false, indices(16), {{"PLTE", palette.left(48)}, {"tRNS", opacity.left(16)}}},
        {w, h, 2, 3, false, indices(4), {{"PLTE", palette.left(12)}}},
        {w, h, 1, 3, false, indices(2), {{"PLTE", palette.left(6)}, {"tRNS", opacity.left(1)}}},
        {w, h, 8, 6, true, scaled(8, 3), {}},
        {w, h, 16, 0, true, grey(16), {}},
        {w, h, 8, 3, true, indices(20), {{"PLTE", palette}, {"tRNS", opacity}}},
        {w, h, 16, 2, false, scaled(16, -1), {{"iCCP", QByteArray("P3", 3) + '\0' + qCompress(p3).mid(4)}}},
        {w, h, 16, 2, false, scaled(16, -1), {{"sRGB", QByteArray(1, '\0')}, {"gAMA", bigEndian32(100000)}}},
        {w, h, 16, 2, false, scaled(16, -1), {{"gAMA", bigEndian32(55555)}}},
        {w, h, 8, 0, false, grey(8), {{"gAMA", bigEndian32(45455)}, {"cHRM", chromaticities}}},
        {h, w, 16, 6, false, scaled(16, 3), {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.png"));
    for (const PngToWrite& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " depth " << c.depth << " colour type " << c.colourType
                     << (c.interlaced ? " interlaced" : "") << " "
                     << (c.chunks.isEmpty() ? QByteArray() : c.chunks.first().first).constData());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(encodePng(c));
        file.close();
        expectReducedAsAWholeRead(path);
    }
}

// An image decoded whole by Qt's plugins keeps its look reduced, whatever
// the format the plugin decodes to: those Qt's smooth scale takes as they
// are (converted to sRGB in place first), and the others reduced a row at a
// time (palette, grey, 16-bit with straight alpha, which Qt 6.4 would
// premultiply wrongly); its orientation applied once reduced.
TEST(ReducedDecode, AWholeDecodedImageKeepsItsLook) {
    QImage picture(157, 101, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y,
                             qRgba(int(pattern(x, y, 0) * 255), int(pattern(x, y, 1) * 255),
                                   int(pattern(x, y, 2) * 255), int(pattern(x, y, 3) * 255)));
    const auto opaque = [&](QImage::Format format) {
        return picture.convertToFormat(QImage::Format_RGB32).convertToFormat(format);
    };
    QImage p3 = opaque(QImage::Format_RGB32);
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const struct {
        const char* what;
        QImage image;
        const char* format;
        QImageIOHandler::Transformations turn;
    } cases[] = {
        {"24-bit BMP", opaque(QImage::Format_RGB32), "bmp", {}},
        {"palette BMP", opaque(QImage::Format_Indexed8), "bmp", {}},
        {"grey TIFF", opaque(QImage::Format_Grayscale8), "tiff", {}},
        {"16-bit grey TIFF", opaque(QImage::Format_Grayscale16), "tiff", {}},
        {"16-bit RGBA TIFF", picture.convertToFormat(QImage::Format_RGBA64), "tiff", {}},
        {"RGBA TIFF", picture, "tiff", {}},
        {"turned TIFF", opaque(QImage::Format_RGB32), "tiff", QImageIOHandler::TransformationRotate90},
        {"mirrored and turned TIFF", opaque(QImage::Format_RGB32), "tiff",
         QImageIOHandler::TransformationMirrorAndRotate90},
        {"Display P3 TIFF", p3, "tiff", {}},
        {"WebP with alpha", picture, "webp", {}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("case.") + QLatin1String(c.format));
        QImageWriter writer(path, c.format);
        writer.setQuality(100);
        writer.setTransformation(c.turn);
        ASSERT_TRUE(writer.write(c.image));
        expectReducedAsAWholeRead(path);
    }
}

// A file libpng cannot read to its end, whatever the point it fails at,
// is refused as unreadable, as a whole read refuses it; one that only lacks
// its last CRC reads, as Qt reads it.
TEST(ReducedDecode, ATruncatedOrCorruptPngIsRefused) {
    const PngToWrite written{300, 200, 16, 0, false, [](int x, int y, int) { return x * 97 + y * 31; }, {}};
    const QByteArray good = encodePng(written);
    const qsizetype data = good.indexOf("IDAT") + 4;
    const qsizetype dataLength = qFromBigEndian<quint32>(good.constData() + data - 8);
    QByteArray badCrc = good;
    badCrc[data + dataLength / 2] = char(badCrc[data + dataLength / 2] ^ 0x55);
    // Garbage in the compressed data, with a CRC that matches it.
    QByteArray badData = good.left(data - 8);
    QByteArray idat = good.mid(data, dataLength);
    for (qsizetype i = idat.size() / 3; i < idat.size() / 3 + 40; ++i) idat[i] = char(i * 37);
    PNGEncoder::appendChunk(badData, "IDAT", idat);
    PNGEncoder::appendChunk(badData, "IEND", QByteArray());
    // Rows missing: the header promises more than the data holds.
    QByteArray shortData = good;
    qToBigEndian(quint32(400), shortData.data() + 20);
    const quint32 headerCrc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(shortData.constData() + 12), 17));
    qToBigEndian(headerCrc, shortData.data() + 29);

    const struct {
        const char* what;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"cut in the image data", good.left(data + dataLength / 2), false},
        {"cut after the header", good.left(data - 8), false},
        {"a wrong CRC in the image data", badCrc, false},
        {"corrupt compressed data", badData, false},
        {"fewer rows than the header says", shortData, false},
        {"no CRC after IEND", good.left(good.size() - 4), true},
        {"whole", good, true},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        if (c.reads) {
            EXPECT_EQ(ImageFileDecoder::decode(path, 40).size(), QSize(40, 27));
            EXPECT_FALSE(QImageReader(path).read().isNull());
        } else {
            EXPECT_THROW(ImageFileDecoder::decode(path, 40), VectorizationError);
            EXPECT_TRUE(QImageReader(path).read().isNull());
        }
    }
}

// A PNG reduced while it is read gives up between two rows once its caller
// cancels (its row went, or the application quits), rather than reading on
// to the end: cancelled once half the file is read, the read stops well
// short of the end. Through the decoder, a cancelled decode is a
// cancellation, not a damaged file; the same file reads when nobody cancels.
TEST(ReducedDecode, ACancelledRowByRowDecodeStopsBetweenRows) {
    // Noise, so that the compressed rows spread over the whole file.
    const PngToWrite written{600,
                             400,
                             16,
                             2,
                             false,
                             [](int x, int y, int c) { return int((x * 7919u + y * 104729u + c * 31u) * 2654435761u >> 16); },
                             {}};
    const QByteArray png = encodePng(written);

    const CancelToken cancel;
    plumet::test::CancellingBuffer device(cancel);
    device.setData(png);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QString error;
    EXPECT_TRUE(PngRowReader::decode(device, QSize(600, 400), QSize(60, 40), error, &cancel).isNull());
    EXPECT_EQ(error, QStringLiteral("cancelled"));
    EXPECT_LT(device.furthest, png.size() * 3 / 4) << "read on after the cancellation";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deep.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    EXPECT_EQ(ImageFileDecoder::decode(path, 60, CancelToken()).size(), QSize(60, 40));
    const CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(ImageFileDecoder::decode(path, 60, cancelled), CancellationError);
}

// The chunks no decoder here reads (text, suggested palettes) and any other
// ancillary chunk above a few MiB are skipped unread: the image reads, whole
// and reduced, as the file without them does, its transparency and colour
// profile kept, whether Qt's reader or PngRowReader reads it.
TEST(ReducedDecode, SkippedChunksLeaveThePngsImage) {
    const QByteArray profile =
        QByteArray("P3", 3) + '\0' + qCompress(QColorSpace(QColorSpace::DisplayP3).iccProfile()).mid(4);
    const QList<std::pair<QByteArray, QByteArray>> skipped = {
        {"tEXt", QByteArray("Title\0A picture", 15)},
        {"zTXt", QByteArray("Comment\0\0", 9) + qCompress(QByteArray(4000, 'z')).mid(4)},
        {"iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0<x/>", 26)},
        {"sPLT", QByteArray("palette\0\x08\x10\x20\x30\xff\0\x01", 15)},
        {"zzZz", QByteArray(qsizetype(5) << 20, 'q')},
    };
    const int w = 157, h = 101;
    const PngToWrite cases[] = {
        {w, h, 8, 6, false, scaled(8, 3), {{"iCCP", profile}}},
        {w, h, 16, 2, false, scaled(16, -1), {{"iCCP", profile}}},
        {w,
         h,
         8,
         0,
         false,
         [](int x, int y, int) { return (x * 3 + y) & 0xff; },
         {{"tRNS", QByteArray::fromHex("0066")}}},
    };
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.png"));
    const QString chunky = dir.filePath(QStringLiteral("chunky.png"));
    for (const PngToWrite& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " colour type " << c.colourType);
        PngToWrite withChunks = c;
        withChunks.chunks = skipped + c.chunks + skipped;
        for (const auto& [path, png] : {std::pair{plain, c}, std::pair{chunky, withChunks}}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(encodePng(png));
        }
        EXPECT_EQ(ImageFileDecoder::decode(chunky), ImageFileDecoder::decode(plain));
        EXPECT_EQ(ImageFileDecoder::decode(chunky, 40), ImageFileDecoder::decode(plain, 40));
    }
}

// A 16-bit grey or RGB PNG with a tRNS colour decodes with exactly the
// pixels of that colour transparent, the others opaque and as written: in
// the trace's decode of the file, the preview's of its bytes and a reduced
// decode that keeps the size (Qt's reader makes others transparent too, in
// stripes), interlaced or not.
TEST(ReducedDecode, A16BitPngsTransparentColourIsExactlyItsPixels) {
    const struct {
        int width, height, colourType;
        bool interlaced;
    } cases[] = {{200, 100, 2, false}, {421, 173, 2, false}, {200, 100, 0, false}, {421, 173, 2, true}};
    const int key[3] = {0x1234, 0x5678, 0x9abc};
    const auto placed = [](int x, int y) { return y % 40 == 10 && x % 20 == 3; };
    // Every other pixel near the key, never equal to it.
    const auto written = [&](int x, int y, int c) {
        return placed(x, y) ? key[c] : (key[c] + 1 + (x * 97 + y * 31 + c * 7) % 60000) & 0xffff;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " colour type " << c.colourType
                                        << (c.interlaced ? " interlaced" : ""));
        const bool rgb = c.colourType == 2;
        const QByteArray transparent =
            rgb ? QByteArray::fromHex("123456789abc") : QByteArray::fromHex("1234");
        const QByteArray png =
            encodePng({c.width, c.height, 16, c.colourType, c.interlaced, written, {{"tRNS", transparent}}});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(png);
        file.close();
        int keyed = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) keyed += placed(x, y) ? 1 : 0;
        const struct {
            const char* what;
            QImage image;
        } decodes[] = {
            {"trace", ImageFileDecoder::decode(path)},
            {"preview", ImageFileDecoder::decode(png)},
            {"reduced to its own size", ImageFileDecoder::decode(path, std::max(c.width, c.height))},
        };
        for (const auto& d : decodes) {
            SCOPED_TRACE(d.what);
            const QImage image = d.image.convertToFormat(QImage::Format_RGBA64);
            ASSERT_EQ(image.size(), QSize(c.width, c.height));
            int clear = 0, wrong = 0;
            for (int y = 0; y < c.height; ++y) {
                const auto* line = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
                for (int x = 0; x < c.width; ++x) {
                    const QRgba64 p = line[x];
                    clear += p.alpha() == 0 ? 1 : 0;
                    const int grey = written(x, y, 0);
                    const bool right = placed(x, y) ? p.alpha() == 0
                                                    : p.alpha() == 65535 && p.red() == grey &&
                                                          p.green() == (rgb ? written(x, y, 1) : grey) &&
                                                          p.blue() == (rgb ? written(x, y, 2) : grey);
                    wrong += right ? 0 : 1;
                }
            }
            EXPECT_EQ(clear, keyed);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Any number of skipped chunks, and a colour profile libpng takes however
// long it is compressed, leave the image as the file without them gives it:
// 4,097 text chunks between time stamps, and Display P3's profile padded to
// 6 MB (against the plain profile), in the trace's decode, the preview's,
// the reduced decode (Qt's reader for 8-bit RGBA, PngRowReader for
// 16-bit), both header probes and the header costing.
TEST(ReducedDecode, ManySkippedChunksAndALongProfileLeaveThePngsImage) {
    const struct {
        const char* what;
        test_support::PngChunkList chunks, plain;
    } cases[] = {
        {"4,097 text chunks between time stamps", test_support::textBetweenTimeStamps(4097), {}},
        {"a profile padded to 6 MB",
         {{"iCCP", test_support::displayP3ProfileChunk(6000000)}},
         {{"iCCP", test_support::displayP3ProfileChunk()}}},
    };
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.png"));
    const QString path = dir.filePath(QStringLiteral("chunky.png"));
    for (const auto& c : cases) {
        for (const int depth : {8, 16}) {
            SCOPED_TRACE(testing::Message() << c.what << ", depth " << depth);
            const QByteArray plain = test_support::pngPicture(depth, c.plain);
            const QByteArray chunky = test_support::pngPicture(depth, c.chunks);
            for (const auto& [to, bytes] : {std::pair{plainPath, plain}, std::pair{path, chunky}}) {
                QFile file(to);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(bytes);
            }
            EXPECT_EQ(ImageFileDecoder::probeSize(path), QSize(157, 101));
            EXPECT_EQ(ImageFileDecoder::probeSize(chunky), QSize(157, 101));
            EXPECT_TRUE(ImageFileDecoder::probeReducedDecode(path, 40));
            EXPECT_NO_THROW(TraceMemoryBudget::checkReducedDecodingFile(
                path, 40, ConversionSettings::defaults(), std::numeric_limits<qint64>::max()));
            try {
                EXPECT_EQ(ImageFileDecoder::decode(path), ImageFileDecoder::decode(plainPath));
                EXPECT_EQ(ImageFileDecoder::decode(chunky), ImageFileDecoder::decode(plain));
                EXPECT_EQ(ImageFileDecoder::decode(path, 40), ImageFileDecoder::decode(plainPath, 40));
            } catch (const VectorizationError&) {
                ADD_FAILURE() << "refused";
            }
        }
    }
}
