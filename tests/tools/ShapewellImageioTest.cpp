// The tool's Qt decoder program gives the pixels the application gives: a
// portrait photo with a colour profile in sRGB whichever way it is turned,
// and a 16-bit PNG's tRNS colour transparent exactly where it stands,
// whatever chunks send the PNG to the program.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ImageioProtocol.h"
#include "PlumetTestPaths.h"
#include "support/PngFiles.h"
#include "support/SvgRaster.h"

namespace {

const QString kImageio = QStringLiteral(PLUMET_BINARY_DIR "/tools/shapewell/shapewell-imageio");

// The program's picture of `path` (straight RGBA8888); null with the
// reason in `why` when it gave none.
QImage decodedByTheProgram(const QString& path, QString* why = nullptr) {
    QProcess process;
    process.start(kImageio, {path});
    if (!process.waitForStarted() || !process.waitForFinished(60000)) return {};
    const QByteArray out = process.readAllStandardOutput();
    ShapewellImageioHeader header{};
    if (out.size() < qsizetype(sizeof header)) return {};
    std::memcpy(&header, out.constData(), sizeof header);
    const QByteArray rest = out.mid(sizeof header);
    if (header.status != SHAPEWELL_IMAGEIO_OK) {
        if (why) *why = QString::fromUtf8(rest);
        return {};
    }
    if (rest.size() != qsizetype(header.width) * header.height * 4) return {};
    return QImage(reinterpret_cast<const uchar*>(rest.constData()), int(header.width), int(header.height),
                  QImage::Format_RGBA8888)
        .copy();
}

bool written(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

// A Display P3 JPEG at orientations 1 to 8 (its EXIF block first, or behind
// an XMP block) comes out as the upright one turned by hand, in sRGB.
TEST(ShapewellImageio, APhotoKeepsItsProfileAtEveryOrientation) {
    QImage picture(157, 101, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const bool edge = (x + 2 * y) % 53 < 20;
            picture.setPixel(x, y, qRgb(edge ? 230 : 40 + x, 30 + y * 2, edge ? 60 : 250 - x));
        }
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    ASSERT_TRUE(writer.write(picture));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    for (const bool afterXmp : {false, true}) {
        SCOPED_TRACE(afterXmp ? "behind XMP" : "EXIF first");
        ASSERT_TRUE(written(path, test_support::withExifOrientation(jpeg, 1, afterXmp)));
        const QImage upright = decodedByTheProgram(path);
        ASSERT_FALSE(upright.isNull());
        QImage asStored;
        ASSERT_TRUE(QImageReader(path).read(&asStored));
        ASSERT_GT(plumet::test::compareImages(upright, asStored).largest, 20)
            << "the profile was not applied at all";
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation);
            ASSERT_TRUE(written(path, test_support::withExifOrientation(jpeg, orientation, afterXmp)));
            const QImage turned = decodedByTheProgram(path);
            const QImage expected = test_support::orientedByHand(upright, orientation);
            ASSERT_EQ(turned.size(), expected.size());
            EXPECT_LE(plumet::test::compareImages(turned, expected).largest, 1);
        }
    }
}

// A 16-bit RGB PNG with a tRNS colour that also carries a gamma, a profile
// or an EXIF block (each sends it to the program) has exactly the pixels
// of that colour transparent, the others opaque in the colours Qt's reader
// gives them converted to sRGB.
TEST(ShapewellImageio, A16BitPngsTransparentColourIsExactlyItsPixels) {
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.png"));
    const QString path = dir.filePath(QStringLiteral("keyed.png"));
    const QByteArray gamma = QByteArray::fromHex("0000b18f");  // 1 / 2.2
    const struct {
        const char* what;
        test_support::PngChunkList chunks;
    } cases[] = {
        {"gAMA", {{"gAMA", gamma}}},
        {"iCCP", {{"iCCP", test_support::displayP3ProfileChunk()}}},
        {"eXIf", {{"eXIf", test_support::exifOrientation(1)}}},
        {"gAMA and a text chunk", {{"gAMA", gamma}, {"tEXt", QByteArray("Title\0keyed", 11)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is the colour of one pixel of the picture, found in the
        // file without tRNS, which Qt's reader reads right.
        ASSERT_TRUE(written(plainPath, test_support::pngPicture(16, c.chunks)));
        QImage plain;
        ASSERT_TRUE(QImageReader(plainPath).read(&plain));
        plain = plain.convertToFormat(QImage::Format_RGBX64);
        const QRgba64 key = reinterpret_cast<const QRgba64*>(plain.constScanLine(40))[60];
        QByteArray transparent(6, '\0');
        qToBigEndian(quint16(key.red()), transparent.data());
        qToBigEndian(quint16(key.green()), transparent.data() + 2);
        qToBigEndian(quint16(key.blue()), transparent.data() + 4);
        ASSERT_TRUE(written(path, test_support::pngPicture(
                                      16, c.chunks + test_support::PngChunkList{{"tRNS", transparent}})));
        QImage expected = plain;
        if (expected.colorSpace().isValid()) expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        expected = expected.convertToFormat(QImage::Format_RGBA8888);

        const QImage image = decodedByTheProgram(path);
        ASSERT_EQ(image.size(), plain.size());
        int keyed = 0, clear = 0, wrong = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* stored = reinterpret_cast<const QRgba64*>(plain.constScanLine(y));
            const uchar* got = image.constScanLine(y);
            const uchar* want = expected.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                const bool isKey = stored[x] == key;
                keyed += isKey ? 1 : 0;
                clear += got[4 * x + 3] == 0 ? 1 : 0;
                bool right = isKey ? got[4 * x + 3] == 0 : got[4 * x + 3] == 255;
                for (int i = 0; i < 3 && right && !isKey; ++i)
                    right = std::abs(int(got[4 * x + i]) - int(want[4 * x + i])) <= 1;
                wrong += right ? 0 : 1;
            }
        }
        EXPECT_GE(keyed, 1);
        EXPECT_EQ(clear, keyed);
        EXPECT_EQ(wrong, 0);
    }
}
