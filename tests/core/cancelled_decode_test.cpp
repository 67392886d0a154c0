#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include "support/CancellingBuffer.h"
#include "trace/errors/CancellationError.h"
#include "trace/input/CancellableDevice.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/records/CancelToken.h"

namespace cancelled_decode_test {

// Noise, so that the compressed pixels spread over the whole file.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, (x * 7919u + y * 104729u) * 2654435761u >> 8);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// The formats Qt's own readers decode, each in one call.
const char* const kFormats[] = {"png", "jpeg", "bmp", "tiff"};

// A reader that decodes the whole image in one call reads its file as it
// goes: once its caller cancels, the next read fails and the reader gives up
// instead of reading and decoding on to the end.
TEST(CancelledDecode, QtsReaderGivesUpAtItsNextReadOnceCancelled) {
    const QImage image = noise(900, 600);
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encoded(image, format);
        const CancelToken cancel;
        plumet::test::CancellingBuffer file(cancel);
        file.setData(bytes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        CancellableDevice device(file, cancel);
        QImageReader reader(&device, format);
        QImage read;
        reader.read(&read);
        EXPECT_TRUE(cancel.isCancelled());
        EXPECT_EQ(file.readAfterCancel, 0);
    }
}

// Through the decoder, a decode its caller cancelled is a cancellation, whole
// or reduced, even where the reader would keep what it read before a failed
// read; nobody cancelling, the token changes no pixel.
TEST(CancelledDecode, ACancelledDecodeThrowsAndAnUncancelledOneIsUnchanged) {
    const QImage image = noise(300, 200);
    QTemporaryDir dir;
    const CancelToken cancelled;
    cancelled.cancel();
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("noise.") + QLatin1String(format));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded(image, format));
        file.close();
        for (const int maxDimension : {0, 60}) {
            SCOPED_TRACE(maxDimension);
            EXPECT_THROW(ImageFileDecoder::decode(path, maxDimension, cancelled), CancellationError);
            EXPECT_EQ(ImageFileDecoder::decode(path, maxDimension, CancelToken()),
                      ImageFileDecoder::decode(path, maxDimension));
        }
    }
}

}  // namespace cancelled_decode_test
