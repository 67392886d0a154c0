// A picture that carries a colour profile and an EXIF orientation decodes
// in sRGB and upright on every road that decodes it whole (the trace's, the
// preview's) as on the reduced one: the colours do not depend on which way
// the camera was held.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "preview/DecodedPreviewImage.h"
#include "support/PngFiles.h"
#include "support/SvgRaster.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/records/TraceInput.h"

namespace {

// Saturated ramps and a hard edge, nothing symmetric: Display P3 moves
// every one of these colours in sRGB.
QImage p3Picture() {
    QImage image(157, 101, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool edge = (x + 2 * y) % 53 < 20;
            image.setPixel(x, y, qRgb(edge ? 230 : 40 + x, 30 + y * 2, edge ? 60 : 250 - x));
        }
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    return writer.write(image) ? bytes : QByteArray();
}

QImage traced(const QString& path) {
    const TraceInput input = TraceInput::fromFile(path);
    return QImage(reinterpret_cast<const uchar*>(input.rgba().constData()), input.width(), input.height(),
                  QImage::Format_RGBA8888)
        .copy();
}

QImage previewed(const QByteArray& bytes) {
    const auto prepared = DecodedPreviewImage::prepare(bytes);
    return prepared ? prepared->image : QImage();
}

// The EXIF orientation of Qt's transformation.
int exifOrientationOf(QImageIOHandler::Transformations turn) {
    switch (turn) {
        case QImageIOHandler::TransformationMirror:
            return 2;
        case QImageIOHandler::TransformationRotate180:
            return 3;
        case QImageIOHandler::TransformationFlip:
            return 4;
        case QImageIOHandler::TransformationFlipAndRotate90:
            return 5;
        case QImageIOHandler::TransformationRotate90:
            return 6;
        case QImageIOHandler::TransformationMirrorAndRotate90:
            return 7;
        case QImageIOHandler::TransformationRotate270:
            return 8;
        default:
            return 1;
    }
}

// A file at orientations 1 to 8 as `oriented` makes it (written to `path`)
// decodes on every road as the upright file's trace turned by hand: to the
// orientation written when `turned`, else as Qt's reader states it. That
// trace is itself converted from Display P3.
void expectEveryOrientationInSRgb(const QString& path, const std::function<QByteArray(int)>& oriented,
                                  bool turned) {
    const auto write = [&](const QByteArray& contents) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(contents) == contents.size();
    };
    ASSERT_TRUE(write(oriented(1)));
    const QImage upright = traced(path);
    ASSERT_FALSE(upright.isNull());
    QImage asStored;
    ASSERT_TRUE(QImageReader(path).read(&asStored));
    ASSERT_GT(plumet::test::compareImages(upright, asStored).largest, 20)
        << "the profile was not applied at all";
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        const QByteArray file = oriented(orientation);
        ASSERT_TRUE(write(file));
        const int shown = turned ? orientation : exifOrientationOf(QImageReader(path).transformation());
        const QImage expected = test_support::orientedByHand(upright, shown);
        const struct {
            const char* road;
            QImage image;
        } roads[] = {
            {"trace", traced(path)},
            {"decode of the file", ImageFileDecoder::decode(path)},
            {"preview", previewed(file)},
            {"reduced decode", ImageFileDecoder::decode(path, 157)},
        };
        for (const auto& r : roads) {
            SCOPED_TRACE(r.road);
            ASSERT_EQ(r.image.size(), expected.size());
            EXPECT_LE(plumet::test::compareImages(r.image, expected).largest, 1);
        }
    }
}

}  // namespace

// A Display P3 JPEG, its EXIF block first or behind an XMP block.
TEST(OrientedDecode, AJpegKeepsItsProfileAtEveryOrientation) {
    const QByteArray jpeg = encoded(p3Picture(), "jpeg");
    ASSERT_TRUE(jpeg.contains("ICC_PROFILE"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    for (const bool afterXmp : {false, true}) {
        SCOPED_TRACE(afterXmp ? "behind XMP" : "EXIF first");
        expectEveryOrientationInSRgb(
            path,
            [&](int orientation) { return test_support::withExifOrientation(jpeg, orientation, afterXmp); },
            true);
    }
}

// A PNG with a profile and an eXIf orientation, read by Qt's reader (8-bit
// RGBA) and by libpng (16-bit RGB with a tRNS colour). Qt 6.4's reader
// states no orientation for a PNG: every road shows it as stored.
TEST(OrientedDecode, APngKeepsItsProfileAtEveryOrientation) {
    const QByteArray profile = test_support::displayP3ProfileChunk();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        test_support::PngChunkList chunks = {{"iCCP", profile}};
        if (depth == 16) chunks.append({"tRNS", QByteArray::fromHex("123456789abc")});
        const auto oriented = [&](int orientation) {
            return test_support::pngPicture(
                depth,
                chunks + test_support::PngChunkList{{"eXIf", test_support::exifOrientation(orientation)}});
        };
        expectEveryOrientationInSRgb(path, oriented, false);
    }
}
