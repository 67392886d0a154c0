/*
 * Tests the path from an image file to the pixel buffer handed to tracing. ImageFileDecoder probes
 * and decodes by content, and TraceInput turns the result into tightly packed, upright,
 * straight-alpha RGBA in sRGB, with a fresh id per decode. Many inputs are made on the spot in
 * temporary directories, some byte by byte; others come from the corpus. Unreadable files have to
 * surface as an invalidImage error and oversized ones as ImageTooLargeError. The last tests cover
 * raw buffers, downscaling and quality values.
 */
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "PlumetTestPaths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/Corpus.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"

namespace {

QString corpus(const char* relative) {
    return QStringLiteral(PLUMET_CORPUS_DIR "/") + QString::fromUtf8(relative);
}

// Sorted by name, so value(0) and first() in the tests pick the same file on every run.
QStringList corpusPngs(const char* folder) {
    QDir dir(corpus(folder));
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    // An EXPECT, since GoogleTest's ASSERT macros return without a value and need a void function.
    // The QFile's destructor flushes and closes the file before the caller opens the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

const uchar* pixelAt(const TraceInput& input, int x, int y) {
    // Rows follow each other without padding, four bytes per pixel: in an image 8 wide, (4, 3) is
    // at (3 * 8 + 4) * 4 = 112. The pointer refers to the input's bytes, so the input has to
    // outlive it. qsizetype keeps the product from overflowing int on large images.
    return reinterpret_cast<const uchar*>(input.rgba().constData()) + (qsizetype(y) * input.width() + x) * 4;
}

void expectInvalidImage(const QString& path) {
    try {
        TraceInput::fromFile(path);
        ADD_FAILURE() << "decoded " << path.toStdString();
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::invalidImage);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The selected file is not a valid image"));
    }
}

// Bitwise CRC-32 as PNG chunks use it, low bit first: start with all ones, invert at the end. A
// decoder that checks chunks could reject the handmade file on a wrong sum before looking at its
// size.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        // Without the cast a negative char would be sign-extended and flip the upper bits too.
        crc ^= std::uint8_t(c);
        // 0 minus the low bit is either 0 or all ones, so the polynomial is applied just when the
        // bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// 70000 is 0x00011170 and goes out as 00 01 11 70.
void appendBigEndian(QByteArray& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    // The length counts the data alone, whereas the checksum also covers the four type letters.
    appendBigEndian(png, std::uint32_t(data.size()));
    png.append(body);
    appendBigEndian(png, crc32(body));
}

// A PNG that announces a size but holds almost no pixel data, like a
// decompression bomb's header.
QByteArray pngAnnouncing(std::uint32_t width, std::uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // The explicit length keeps the zero bytes; read as a plain C string, the text would end at
    // the first one.
    header.append("\x08\x06\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace

TEST(TraceInput, DecodesCorpusPngsToStraightRgba) {
    PLUMET_NEEDS_CORPUS();
    const QStringList emoji = corpusPngs("emoji64");
    const QStringList lineart = corpusPngs("lineart512");
    ASSERT_FALSE(emoji.isEmpty());
    ASSERT_FALSE(lineart.isEmpty());
    for (const QString& path : emoji + lineart) {
        SCOPED_TRACE(path.toStdString());
        const TraceInput input = TraceInput::fromFile(path);
        const QImage reference = QImage(path).convertToFormat(QImage::Format_RGBA8888);
        ASSERT_EQ(input.width(), reference.width());
        ASSERT_EQ(input.height(), reference.height());
        EXPECT_FALSE(input.premultiplied());
        ASSERT_EQ(input.rgba().size(), qsizetype(input.width()) * input.height() * 4);
        int mismatches = 0;
        for (int y = 0; y < input.height(); ++y) {
            for (int x = 0; x < input.width(); ++x) {
                const uchar* ours = pixelAt(input, x, y);
                const uchar* theirs = reference.constScanLine(y) + 4 * x;
                // A fully transparent pixel has no visible colour and has to come out as four zero
                // bytes, whatever colour the file stored; other pixels have to match the reference
                // byte for byte.
                const bool same = theirs[3] == 0 ? (ours[0] | ours[1] | ours[2] | ours[3]) == 0
                                                 : std::memcmp(ours, theirs, 4) == 0;
                if (!same) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_EQ(TraceInput::fromFile(emoji.first()).width(), 64);
    EXPECT_EQ(TraceInput::fromFile(lineart.first()).width(), 512);
}

TEST(TraceInput, EveryDecodeHasAFreshId) {
    PLUMET_NEEDS_CORPUS();
    const QString path = corpusPngs("emoji64").value(0);
    EXPECT_NE(TraceInput::fromFile(path).id(), TraceInput::fromFile(path).id());
}

TEST(TraceInput, HalfTransparentPixelKeepsItsStraightColour) {
    QTemporaryDir dir;
    QImage image(2, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 0));
    const TraceInput input = TraceInput::fromFile(writeFile(dir, "half.png", encode(image, "png")));
    // Premultiplied red would be about 128 here. The margin of 5 leaves room for rounding if the
    // colour passes through premultiplied form and back.
    EXPECT_GE(pixelAt(input, 0, 0)[0], 250);
    EXPECT_EQ(pixelAt(input, 0, 0)[3], 128);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pixelAt(input, 1, 0)), 4), QByteArray(4, '\0'));
}

TEST(TraceInput, NotAnImageIsInvalid) {
    PLUMET_NEEDS_CORPUS();
    QTemporaryDir dir;
    expectInvalidImage(writeFile(dir, "notes.png", "just some words, not pixels\n"));
    expectInvalidImage(writeFile(dir, "empty.png", QByteArray()));
    expectInvalidImage(dir.filePath(QStringLiteral("missing.png")));

    // The first half of a real PNG still starts with a valid header, so its size can be read; the
    // missing rows have to make it invalid and not give a partly filled picture.
    QFile source(corpusPngs("lineart512").value(0));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    expectInvalidImage(writeFile(dir, "truncated.png", whole.left(whole.size() / 2)));
}

TEST(TraceInput, DecodesEveryAcceptedFormat) {
    QTemporaryDir dir;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(250, 20, 20));
    for (const char* format : {"png", "jpeg", "webp", "bmp", "tiff"}) {
        SCOPED_TRACE(format);
        // The format name doubles as a file name without an extension, so the content alone has to
        // identify it. JPEG is lossy, hence the margin of 6 below.
        const TraceInput input = TraceInput::fromFile(writeFile(dir, format, encode(image, format)));
        ASSERT_EQ(input.width(), 8);
        ASSERT_EQ(input.height(), 6);
        EXPECT_NEAR(pixelAt(input, 4, 3)[0], 250, 6);
        EXPECT_NEAR(pixelAt(input, 4, 3)[1], 20, 6);
        EXPECT_EQ(pixelAt(input, 4, 3)[3], 255);
    }
    // Qt writes no GIF: a 1 x 1 one by hand, palette red and black.
    const QByteArray gif = QByteArray::fromHex(
        "474946383961010001008000"
        "00ff0000000000"
        "2c000000000100010000"
        "0202440100"
        "3b");
    const TraceInput input = TraceInput::fromFile(writeFile(dir, "dot.gif", gif));
    ASSERT_EQ(input.width(), 1);
    EXPECT_EQ(QByteArray(input.rgba().constData(), 4), QByteArray::fromHex("ff0000ff"));
}

// Asking Qt for a file's format loads every image plugin; a PNG, the
// common case, is read by Qt's own handler without any.
TEST(TraceInput, PngLoadsNoImagePlugin) {
    PLUMET_NEEDS_CORPUS();
    const QString path = corpusPngs("lineart512").value(0);
    // The threadsafe style runs the child in a newly started process, so plugins that earlier
    // tests loaded into this one don't count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 1 means one of the reads failed, 2 that a plugin is mapped or the Linux memory map
    // couldn't be opened, and 0 that both checks passed. The reads cover the path and byte
    // overloads of the size probe and a decode reduced to 64.
    EXPECT_EXIT(
        {
            QFile file(path);
            const bool read = file.open(QIODevice::ReadOnly) && ImageFileDecoder::probeSize(path) &&
                              ImageFileDecoder::probeReducedDecode(path, 64) &&
                              ImageFileDecoder::probeSize(file.readAll()) &&
                              !ImageFileDecoder::decode(path).isNull() &&
                              !ImageFileDecoder::decode(path, 64).isNull();
            QFile maps(QStringLiteral("/proc/self/maps"));
            const bool plugins = !maps.open(QIODevice::ReadOnly) || maps.readAll().contains("/imageformats/");
            std::exit(read ? (plugins ? 2 : 0) : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TraceInput, ContentDecidesTheFormatNotTheName) {
    QTemporaryDir dir;
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 250));
    const TraceInput input = TraceInput::fromFile(writeFile(dir, "really-a-bmp.png", encode(image, "bmp")));
    EXPECT_EQ(input.width(), 6);
    EXPECT_EQ(pixelAt(input, 3, 2)[2], 250);
}

TEST(TraceInput, ImageBeyondTheEngineIsRefusedClearly) {
    QTemporaryDir dir;
    // At four bytes a pixel this would need 19.6 GB, so the refusal has to come from the announced
    // size and not from a failed decode, which would be reported as an invalid image.
    const QString path = writeFile(dir, "huge.png", pngAnnouncing(70000, 70000));
    try {
        TraceInput::fromFile(path);
        FAIL() << "decoded";
    } catch (const ImageTooLargeError& error) {
        EXPECT_EQ(error.width(), 70000);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("The image is too large to trace (70000 × 70000 pixels)."));
    }
}

TEST(TraceInput, ExifOrientationIsApplied) {
    QTemporaryDir dir;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, Qt::red);
    const QString path = dir.filePath(QStringLiteral("rotated.jpg"));
    QImageWriter writer(path, "jpeg");
    // If the format couldn't store an orientation, Qt would turn the pixels themselves and the
    // decoder would have nothing to apply.
    ASSERT_TRUE(writer.supportsOption(QImageIOHandler::ImageTransformation));
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.setQuality(95);
    ASSERT_TRUE(writer.write(image));

    const TraceInput input = TraceInput::fromFile(path);
    ASSERT_EQ(input.width(), 20);
    ASSERT_EQ(input.height(), 40);
    // Turned a quarter clockwise: the red left half is now on top.
    EXPECT_GT(pixelAt(input, 10, 5)[0], 200);
    EXPECT_GT(pixelAt(input, 10, 35)[2], 200);

    // A reduced decode fits the upright image.
    const QImage small = ImageFileDecoder::decode(path, 10);
    // The limit applies to the longer side after turning: 20 x 40 divided by 4 is 5 x 10.
    EXPECT_EQ(small.size(), QSize(5, 10));
    EXPECT_GT(qRed(small.pixel(2, 2)), 200);
    EXPECT_GT(qBlue(small.pixel(2, 8)), 200);
}

TEST(TraceInput, ColourProfileIsConvertedToSRgb) {
    QTemporaryDir dir;
    const QColor p3Colour(200, 100, 50);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(p3Colour);
    // This labels the pixels as Display P3 and leaves their numbers alone, so the decoder has to
    // do the conversion from the profile stored in the PNG.
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const TraceInput input = TraceInput::fromFile(writeFile(dir, "p3.png", encode(image, "png")));

    const QColor expected = QColorSpace(QColorSpace::DisplayP3)
                                .transformationToColorSpace(QColorSpace(QColorSpace::SRgb))
                                .map(p3Colour);
    const uchar* p = pixelAt(input, 1, 1);
    EXPECT_NEAR(p[0], expected.red(), 2);
    EXPECT_NEAR(p[1], expected.green(), 2);
    EXPECT_NEAR(p[2], expected.blue(), 2);
    EXPECT_GT(p[0], 200);  // P3's red is beyond sRGB's
}

// The HEVC encoder keeps a small allocation for the life of the process;
// making the sample is not what is under test.
struct EncoderLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
    // Allocations made on this thread until the destructor runs are left out of leak reports. Each
    // disable needs its enable, so the pair is tied to a scope, which covers early returns as
    // well.
    EncoderLeaksIgnored() {
        __lsan_disable();
    }
    ~EncoderLeaksIgnored() {
        __lsan_enable();
    }
#endif
};

// Writes a flat red HEIC of the given size; nothing when no encoder is here.
std::optional<QString> writeHeic(const QTemporaryDir& dir, int width, int height) {
    // Without the sanitizer the struct is empty and the variable would count as unused.
    [[maybe_unused]] EncoderLeaksIgnored ignoreLeaks;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // No encoder was handed out on failure, so the context is all there is to free.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return std::nullopt;
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    // libheif may pad its rows, so pixels are addressed by the stride it reports and not by width
    // * 3.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = plane + y * stride + x * 3;
            p[0] = 200, p[1] = 40, p[2] = 40;
        }
    const QString path = dir.filePath(QStringLiteral("sample-%1x%2.heic").arg(width).arg(height));
    // The && keeps the file from being written after a failed encode. The three releases below run
    // in either case, before the result is looked at.
    const bool written =
        heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
        heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    if (!written) return std::nullopt;
    return path;
}

// Odd sizes are coded padded and cropped back: the decoder's size limit
// must allow the coded size, not only the shown one.
TEST(TraceInput, DecodesHeic) {
    QTemporaryDir dir;
    for (const QSize size : {QSize(48, 32), QSize(47, 31), QSize(9, 61)}) {
        const std::optional<QString> path = writeHeic(dir, size.width(), size.height());
        if (!path) GTEST_SKIP() << "no HEVC encoder to make a sample";
        // The header gives the shown size, from the file and from its bytes alike.
        EXPECT_EQ(ImageFileDecoder::probeSize(*path), size);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(ImageFileDecoder::probeSize(bytes), size);
        EXPECT_EQ(ImageFileDecoder::decode(bytes).size(), size);
        const TraceInput input = TraceInput::fromFile(*path);
        ASSERT_EQ(input.width(), size.width());
        ASSERT_EQ(input.height(), size.height());
        const uchar* p = pixelAt(input, size.width() / 2, size.height() / 2);
        EXPECT_NEAR(p[0], 200, 8);
        EXPECT_NEAR(p[1], 40, 8);
        EXPECT_NEAR(p[2], 40, 8);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(TraceInput, DrawingAtAnEmptySizeIsInvalid) {
    QImage image(4, 4, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    EXPECT_THROW(TraceInput::fromImage(image, 0, 4), VectorizationError);
    EXPECT_THROW(TraceInput::fromImage(image, 4, 0), VectorizationError);
    EXPECT_THROW(TraceInput::fromImage(QImage()), VectorizationError);
    // The target size is taken as given, without keeping proportions: 4 x 4 is stretched to 8 x 2,
    // and (7, 1) is its last pixel.
    const TraceInput drawn = TraceInput::fromImage(image, 8, 2);
    EXPECT_EQ(drawn.width(), 8);
    EXPECT_EQ(pixelAt(drawn, 7, 1)[0], 255);
}

TEST(TraceInput, MismatchedRawPixelsExistButShowNoImage) {
    struct Case {
        qsizetype bytes;
        int width, height;
        bool matches;
    };
    const Case cases[] = {
        {16, 2, 2, true}, {15, 2, 2, false},  {17, 2, 2, false}, {0, 0, 0, true},
        {0, 0, 5, true},  {4, -1, -4, false}, {4, 1, 1, true},   {0, 70000, 70000, false},
    };
    for (const Case& c : cases) {
        // Construction doesn't throw on a mismatch; pixelsMatchSize reports it. 2 x 2 needs
        // exactly 16 bytes, so 15 and 17 both fail, while a width of 0 needs none and matches an
        // empty buffer.
        const TraceInput input(QByteArray(c.bytes, '\x7f'), c.width, c.height, false);
        EXPECT_EQ(input.pixelsMatchSize(), c.matches) << c.bytes << " " << c.width << "x" << c.height;
        if (!c.matches) {
            EXPECT_TRUE(input.makeImage().isNull());
            // A mismatched input comes back with its id, so no scaling is tried on bytes that
            // don't fit the size.
            EXPECT_EQ(input.downscaled(1).id(), input.id());
        }
    }
}

TEST(TraceInput, DownscaledKeepsTheShortSideAndTheId) {
    struct Case {
        int width, height, maxDimension;
        int expectWidth, expectHeight;
        bool sameId;
    };
    // 4000 x 1000 shrinks by 1024/4000 to 1024 x 256. 3000 x 1 would get a height of 0.34, which
    // is held at 1. A limit of 0 means no limit, and a longer side equal to the limit isn't
    // scaled; in these cases the id stays, while a scaled copy gets a new one.
    const Case cases[] = {
        {4000, 1000, 1024, 1024, 256, false}, {800, 600, 1024, 800, 600, true},
        {3000, 1, 1024, 1024, 1, false},      {1000, 3000, 1024, 341, 1024, false},
        {4000, 1000, 0, 4000, 1000, true},    {4000, 1000, 4000, 4000, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.maxDimension);
        // Can start uninitialized because the loop writes every byte. One flat colour lets the
        // exact comparison hold wherever the scaler samples.
        QByteArray pixels(qsizetype(c.width) * c.height * 4, Qt::Uninitialized);
        for (qsizetype i = 0; i < pixels.size(); i += 4) {
            pixels[i] = char(10), pixels[i + 1] = char(200), pixels[i + 2] = char(30),
            pixels[i + 3] = char(255);
        }
        const TraceInput input(pixels, c.width, c.height, false);
        const TraceInput small = input.downscaled(c.maxDimension);
        EXPECT_EQ(small.width(), c.expectWidth);
        EXPECT_EQ(small.height(), c.expectHeight);
        EXPECT_EQ(small.id() == input.id(), c.sameId);
        EXPECT_FALSE(small.premultiplied());
        const uchar* p = pixelAt(small, small.width() / 2, small.height() / 2);
        EXPECT_EQ(int(p[0]), 10);
        EXPECT_EQ(int(p[1]), 200);
        EXPECT_EQ(int(p[2]), 30);
        EXPECT_EQ(int(p[3]), 255);
    }
    const TraceInput empty(QByteArray(), 0, 0, false);
    EXPECT_EQ(empty.downscaled(10).id(), empty.id());
}

TEST(TraceInput, DownscalingPremultipliedPixelsGivesStraightOnes) {
    // Premultiplied (100, 0, 0, 128) is straight red 199.
    QByteArray pixels;
    for (int i = 0; i < 16; ++i) pixels.append("\x64\x00\x00\x80", 4);
    const TraceInput input(pixels, 4, 4, true);
    const TraceInput small = input.downscaled(2);
    ASSERT_EQ(small.width(), 2);
    EXPECT_FALSE(small.premultiplied());
    // Scaling the bytes as if they were straight would leave 100 here.
    EXPECT_NEAR(pixelAt(small, 1, 1)[0], 199, 1);
    EXPECT_EQ(pixelAt(small, 1, 1)[3], 128);
}

TEST(TraceInput, ProxyScale) {
    const TraceInput input(QByteArray(qsizetype(4000) * 3000 * 4, '\0'), 4000, 3000, false);
    EXPECT_EQ(input.proxyScale(0), 1.0);
    EXPECT_EQ(input.proxyScale(5000), 1.0);
    EXPECT_EQ(input.proxyScale(4000), 1.0);
    // 1024 / 4000, taken from the longer side. The scale stays at 1 when the limit is larger, and
    // an empty input gives 1 in place of a division by zero.
    EXPECT_DOUBLE_EQ(input.proxyScale(1024), 0.256);
    EXPECT_EQ(TraceInput(QByteArray(), 0, 0, false).proxyScale(1024), 1.0);
}

// Equality takes in the proxy's size as well as the kind, so results traced at different limits
// can be told apart.
TEST(TraceQuality, Equality) {
    EXPECT_EQ(TraceQuality::proxy(1024), TraceQuality::proxy(1024));
    EXPECT_NE(TraceQuality::proxy(1024), TraceQuality::proxy(512));
    EXPECT_NE(TraceQuality::proxy(1024), TraceQuality::full());
    EXPECT_EQ(TraceQuality::full(), TraceQuality::full());
    EXPECT_TRUE(TraceQuality::proxy(1024).isProxy());
    EXPECT_FALSE(TraceQuality::full().isProxy());
}
