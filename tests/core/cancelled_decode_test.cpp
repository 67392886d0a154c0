#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlumetTestPaths.h"
#include "batch/Thumbnails.h"
#include "core/shell/LogCapture.h"
#include "shell/Log.h"
#include "support/CancellingBuffer.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/PipelineError.h"
#include "trace/input/CancellableDevice.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/ImageSuitability.h"
#include "trace/records/CancelToken.h"

namespace cancelled_decode_test {

using plumet::test::CancellingBuffer;

// Noise, so that the compressed pixels spread over the whole file.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, (x * 7919u + y * 104729u) * 2654435761u >> 8);
    return image;
}

QByteArray encoded(const QImage& image, const char* format,
                   const std::function<void(QImageWriter&)>& setUp = nullptr) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (setUp) setUp(writer);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// The formats Qt's own readers decode, each in one call.
const char* const kFormats[] = {"png", "jpeg", "bmp", "tiff"};

// A reader that decodes the whole image in one call reads its file as it
// goes: once its caller cancels, the next read finds the file's end and the
// reader gives up instead of reading and decoding on to the end.
TEST(CancelledDecode, QtsReaderGivesUpAtItsNextReadOnceCancelled) {
    const QImage image = noise(900, 600);
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encoded(image, format);
        const CancelToken cancel;
        CancellingBuffer file(cancel);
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

// --- Every kind of file, cancelled anywhere --------------------------------

struct Fixture {
    std::string name;
    QByteArray bytes;
};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dataDir() {
    return QStringLiteral(PLUMET_TEST_DATA_DIR "/decode");
}

// The files in tests/data/decode (compressed, tiled, multi-page, 16-bit and
// CMYK TIFFs, an interlaced PNG, a run-length BMP, a GIF), and those Qt
// writes of their picture: PNG, JPEG, progressive JPEG, BMP, WebP and LZW
// TIFF.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> list;
        const QDir dir(dataDir());
        for (const QString& name : dir.entryList({QStringLiteral("*.tif"), QStringLiteral("*.png"),
                                                  QStringLiteral("*.bmp"), QStringLiteral("*.gif")},
                                                 QDir::Files, QDir::Name))
            list.push_back({name.toStdString(), fileBytes(dir.filePath(name))});
        const QImage picture(dir.filePath(QStringLiteral("interlaced.png")));
        if (picture.isNull()) return list;
        list.push_back({"qt.png", encoded(picture, "png")});
        list.push_back({"qt.jpg", encoded(picture, "jpeg", [](QImageWriter& w) { w.setQuality(95); })});
        list.push_back({"qt-progressive.jpg", encoded(picture, "jpeg", [](QImageWriter& w) {
                            w.setQuality(95);
                            w.setProgressiveScanWrite(true);
                        })});
        list.push_back({"qt.bmp", encoded(picture, "bmp")});
        list.push_back(
            {"qt-lossless.webp", encoded(picture, "webp", [](QImageWriter& w) { w.setQuality(100); })});
        list.push_back(
            {"qt-lzw.tif", encoded(picture, "tiff", [](QImageWriter& w) { w.setCompression(1); })});
        return list;
    }();
    return all;
}

const Fixture& fixture(const std::string& name) {
    for (const Fixture& f : fixtures())
        if (f.name == name) return f;
    static const Fixture none;
    ADD_FAILURE() << "no fixture " << name;
    return none;
}

// Whole (the trace), the grading's sample and the row thumbnail: the
// decodes DecodeAllowance::decodeReduced and TraceInput::fromFile make.
const int kMaxDimensions[] = {0, ImageSuitability::kSampleSide, int(Thumbnails::kLongerSide)};

TEST(CancelledDecode, TheFixturesAreThere) {
    EXPECT_EQ(fixtures().size(), 16u) << "in " << dataDir().toStdString();
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // Larger than the device's buffer, so that a cancellation lands mid-file.
        EXPECT_GT(f.bytes.size(), 16 * 1024);
        EXPECT_FALSE(ImageFileDecoder::decode(f.bytes).isNull());
    }
}

// Where a decode's token is cancelled: after so many bytes of its file were
// read, or after so many reads.
struct CancelPoint {
    qint64 bytes = CancellingBuffer::kNever;
    qint64 reads = CancellingBuffer::kNever;
};

std::vector<CancelPoint> cancelPoints(qint64 size) {
    std::vector<CancelPoint> points;
    for (const int percent : {2, 10, 25, 50, 75, 90}) points.push_back({size * percent / 100});
    for (const qint64 reads : {1, 2, 3, 5}) points.push_back({CancellingBuffer::kNever, reads});
    return points;
}

QStringList linesOf(const LogCapture& log) {
    QStringList lines;
    for (const LogCapture::Line& line : log.lines())
        lines << line.category + QStringLiteral(": ") + line.text;
    return lines;
}

// A decode cancelled at any point of its file is a cancellation (under the
// sanitizers: with no read or write outside a buffer on the way, as libtiff
// made when a read failed), which it logs, and the readers' complaints about
// the file cut short are not heard; where the cancellation came after the
// last read, the image is the one decoded uncancelled.
TEST(CancelledDecode, EveryKindCancelledAnywhereIsACancellationAndStaysInItsBuffers) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        for (const int maxDimension : kMaxDimensions) {
            SCOPED_TRACE(maxDimension);
            const QImage uncancelled = ImageFileDecoder::decode(f.bytes, maxDimension);
            ASSERT_FALSE(uncancelled.isNull());
            int cancellations = 0;
            for (const CancelPoint& point : cancelPoints(f.bytes.size())) {
                SCOPED_TRACE(testing::Message()
                             << "cancelled after " << point.bytes << " bytes or " << point.reads << " reads");
                const CancelToken cancel;
                CancellingBuffer file(cancel, point.bytes, point.reads);
                file.setData(f.bytes);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const QString name = QString::fromStdString(f.name);
                LogCapture log;
                const QtMessageHandler replaced = QuietOnceCancelled::installMessageFilter();
                try {
                    const QImage image = ImageFileDecoder::decode(file, name, maxDimension, cancel);
                    EXPECT_FALSE(cancel.isCancelled()) << "a cancelled decode gave an image";
                    EXPECT_EQ(image, uncancelled);
                } catch (const CancellationError&) {
                    EXPECT_TRUE(cancel.isCancelled());
                    // The decoder's look at the header aside, the file is
                    // not read after the cancellation.
                    EXPECT_LT(file.readAfterCancel, 1024);
                    ++cancellations;
                    EXPECT_EQ(linesOf(log),
                              QStringList{QStringLiteral("plumet.vectorizer: Decode cancelled: ") +
                                          Log::privateText(name)});
                }
                qInstallMessageHandler(replaced);
            }
            EXPECT_GE(cancellations, 6);
        }
    }
}

bool sameBytes(const QImage& a, const QImage& b) {
    if (a.format() != b.format() || a.size() != b.size() || a.colorSpace() != b.colorSpace() ||
        a.colorTable() != b.colorTable())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0) return false;
    return true;
}

// Nobody cancelling, a decode through the token gives the image byte for
// byte as one without it, through the file (the trace, the grading, the
// thumbnail) and through a device.
TEST(CancelledDecode, AnUncancelledDecodeThroughTheTokenIsByteIdentical) {
    QTemporaryDir dir;
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(QString::fromStdString(f.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        for (const int maxDimension : kMaxDimensions) {
            SCOPED_TRACE(maxDimension);
            const QImage without = ImageFileDecoder::decode(path, maxDimension);
            ASSERT_FALSE(without.isNull());
            EXPECT_TRUE(sameBytes(ImageFileDecoder::decode(path, maxDimension, CancelToken()), without));
            const CancelToken never;
            CancellingBuffer device(never, CancellingBuffer::kNever, CancellingBuffer::kNever);
            device.setData(f.bytes);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            EXPECT_TRUE(sameBytes(ImageFileDecoder::decode(device, QString(), maxDimension, never), without));
        }
    }
}

// A file on disk that counts the reads made of it.
class CountingFile final : public QFile {
public:
    using QFile::QFile;
    qint64 reads = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        ++reads;
        return QFile::readData(data, maxSize);
    }
};

// Qt's BMP reader reads a run-length file a byte at a time: through the
// device, its buffer serves those reads, and the device reads the file no
// more often than the reader reads a file itself (opened as the decoder
// opens one, buffered).
TEST(CancelledDecode, ARunLengthBmpIsReadNoMoreOftenThroughTheDevice) {
    QTemporaryDir dir;
    for (const std::string name : {"rle8.bmp", "qt.bmp"}) {
        SCOPED_TRACE(name);
        const QByteArray bmp = fixture(name).bytes;
        CountingFile file(dir.filePath(QStringLiteral("file.bmp")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bmp);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QImage direct;
        ASSERT_TRUE(QImageReader(&file, "bmp").read(&direct));

        // A QBuffer is unbuffered: each read the device makes of it is one here.
        const CancelToken never;
        CancellingBuffer inner(never, CancellingBuffer::kNever, CancellingBuffer::kNever);
        inner.setData(bmp);
        ASSERT_TRUE(inner.open(QIODevice::ReadOnly));
        CancellableDevice device(inner, never);
        QImage through;
        ASSERT_TRUE(QImageReader(&device, "bmp").read(&through));

        EXPECT_EQ(through, direct);
        EXPECT_GT(file.reads, 0);
        EXPECT_LE(inner.reads, file.reads);
    }
}

// Seeks and positions stay those of the file, whatever the buffer holds.
TEST(CancelledDecode, TheBufferedDeviceSeeksAndReadsAsItsFile) {
    QByteArray bytes(100000, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + (i >> 8));
    const CancelToken never;
    QBuffer file;
    file.setData(bytes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(10));
    CancellableDevice device(file, never);
    EXPECT_EQ(device.pos(), 10);
    EXPECT_EQ(device.size(), bytes.size());
    EXPECT_EQ(device.read(5), bytes.mid(10, 5));
    EXPECT_EQ(device.pos(), 15);
    // Ahead within the buffer, back, far ahead, to the end.
    for (const qint64 at :
         {qint64(200), qint64(20), qint64(16000), qint64(40000), qint64(3), qint64(99990)}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(device.seek(at));
        EXPECT_EQ(device.pos(), at);
        EXPECT_EQ(device.peek(4), bytes.mid(at, 4));
        EXPECT_EQ(device.read(20000), bytes.mid(at, 20000));
        EXPECT_EQ(device.pos(), std::min<qint64>(at + 20000, bytes.size()));
    }
    EXPECT_TRUE(device.atEnd());
    EXPECT_EQ(device.read(10), QByteArray());
    ASSERT_TRUE(device.seek(50000));
    EXPECT_EQ(device.readAll(), bytes.mid(50000));

    // Cancelled, what the buffer holds is still read, then the file ends: no
    // failed read.
    const CancelToken cancel;
    CancellableDevice cancelled(file, cancel);
    ASSERT_TRUE(cancelled.seek(0));
    EXPECT_EQ(cancelled.read(100), bytes.left(100));
    cancel.cancel();
    const QByteArray rest = cancelled.read(bytes.size());
    EXPECT_LT(rest.size(), 16 * 1024);
    EXPECT_EQ(rest, bytes.mid(100, rest.size()));
    char byte = 0;
    EXPECT_EQ(cancelled.read(&byte, 1), 0);
}

// --- What a cancelled decode says ----------------------------------------

// What is written to the standard error (as libtiff and libpng write their
// complaints) while it lives.
class StderrCapture {
public:
    StderrCapture() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QByteArray text() {
        restore();
        QByteArray text;
        std::rewind(m_file);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, m_file)) > 0;)
            text.append(chunk, qsizetype(n));
        return text;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

// The kinds whose readers complain of a file cut short: libtiff (on the
// standard error) and Qt's JPEG reader (a qt.gui.imageio.jpeg warning). Qt
// 6.4's PNG reader leaves libpng's errors to libpng, which prints them
// itself: no handler hears "libpng error: Read Error".
const char* const kComplainingKinds[] = {"deflate.tif", "jpeg.tif", "multipage.tif",
                                         "qt-lzw.tif",  "qt.jpg",   "qt-progressive.jpg"};

TEST(CancelledDecode, ACancelledDecodeSaysItWasCancelledAndNotWhatItsReaderMakesOfTheShortFile) {
    for (const std::string name : kComplainingKinds) {
        SCOPED_TRACE(name);
        const Fixture& f = fixture(name);
        for (const int maxDimension : {0, ImageSuitability::kSampleSide}) {
            SCOPED_TRACE(maxDimension);
            const CancelToken cancel;
            CancellingBuffer file(cancel, f.bytes.size() / 2, CancellingBuffer::kNever);
            file.setData(f.bytes);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            LogCapture log;
            const QtMessageHandler replaced = QuietOnceCancelled::installMessageFilter();
            StderrCapture errors;
            EXPECT_THROW(ImageFileDecoder::decode(file, QStringLiteral("cut.file"), maxDimension, cancel),
                         CancellationError);
            const QByteArray printed = errors.text();
            qInstallMessageHandler(replaced);
            EXPECT_EQ(linesOf(log), QStringList{QStringLiteral("plumet.vectorizer: Decode cancelled: ") +
                                                Log::privateText(QStringLiteral("cut.file"))});
            EXPECT_EQ(printed, QByteArray());
        }
    }
}

// A file really cut short is still complained of, through a token nobody
// cancels too, and no decode is said to be cancelled.
TEST(CancelledDecode, AFileCutShortIsStillComplainedOf) {
    for (const std::string name : kComplainingKinds) {
        SCOPED_TRACE(name);
        const QByteArray& whole = fixture(name).bytes;
        const CancelToken never;
        QBuffer file;
        file.setData(whole.left(whole.size() / 2));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        LogCapture log;
        const QtMessageHandler replaced = QuietOnceCancelled::installMessageFilter();
        StderrCapture errors;
        try {
            ImageFileDecoder::decode(file, QStringLiteral("cut.file"), 0, never);
        } catch (const PipelineError&) {
        }
        const QByteArray printed = errors.text();
        qInstallMessageHandler(replaced);
        const QStringList lines = linesOf(log);
        EXPECT_TRUE(!printed.isEmpty() || !lines.filter(QStringLiteral("qt.gui.imageio")).isEmpty())
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("cancelled")).isEmpty());
    }
}

// The quiet holds on the thread of the cancelled decode alone, and only
// while its scope lives.
TEST(CancelledDecode, OnlyTheCancelledDecodesThreadIsQuietAndOnlyInItsScope) {
    const QLoggingCategory category("qt.gui.imageio.test");
    LogCapture log;
    const QtMessageHandler replaced = QuietOnceCancelled::installMessageFilter();
    const CancelToken cancel;
    {
        const QuietOnceCancelled quiet(cancel);
        qCWarning(category, "before the cancellation");
        cancel.cancel();
        EXPECT_TRUE(QuietOnceCancelled::here());
        qCWarning(category, "after the cancellation");
        qCCritical(category, "critical");
        qCWarning(Log::vectorizer(), "ours");
        std::thread([&] {
            EXPECT_FALSE(QuietOnceCancelled::here());
            qCWarning(category, "another thread");
        }).join();
    }
    EXPECT_FALSE(QuietOnceCancelled::here());
    qCWarning(category, "after the scope");
    qInstallMessageHandler(replaced);
    const QString c = QStringLiteral("qt.gui.imageio.test: ");
    EXPECT_EQ(linesOf(log),
              (QStringList{c + QStringLiteral("before the cancellation"), c + QStringLiteral("critical"),
                           QStringLiteral("plumet.vectorizer: ours"), c + QStringLiteral("another thread"),
                           c + QStringLiteral("after the scope")}));
}

}  // namespace cancelled_decode_test
