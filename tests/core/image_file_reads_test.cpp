// What the decoder reads of a large PNG made as libpng writes them (image
// data in chunks of 8 KiB): a header probe no more than what lies before
// the image data, a decode the file about once. And how often it reads a
// file of tiny parts: a read system call per window of the file, not per
// part. Counted by the kernel (rchar of /proc/self/io, every read of this
// process, which reads nothing else meanwhile; syscr of this thread).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "support/PngFiles.h"
#include "trace/input/ImageFileDecoder.h"

namespace {

qint64 bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

template <typename Call>
qint64 bytesReadBy(Call call) {
    const qint64 before = bytesReadSoFar();
    call();
    return bytesReadSoFar() - before;
}

// Read system calls this thread has made so far.
qint64 readCallsSoFar() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("syscr:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

template <typename Call>
qint64 readCallsBy(Call call) {
    const qint64 before = readCallsSoFar();
    call();
    return readCallsSoFar() - before;
}

}  // namespace

TEST(ImageFileReads, AProbeReadsTheHeadersAndADecodeTheFileOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(test_support::writeNoisyPng(path, 4000, 3000, 8192));
    ASSERT_TRUE(test_support::writeNoisyPng(small, 40, 30, 8192));
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(size, 70000000);
    ASSERT_GE(bytesReadSoFar(), 0) << "no /proc/self/io";
    // The image plugins are loaded first: loading reads files of its own.
    ASSERT_FALSE(ImageFileDecoder::decode(small).isNull());
    ASSERT_FALSE(ImageFileDecoder::decode(small, 16).isNull());

    constexpr qint64 kHeaders = qint64(1) << 20;
    EXPECT_LT(bytesReadBy([&] { EXPECT_EQ(ImageFileDecoder::probeSize(path), QSize(4000, 3000)); }),
              kHeaders);
    EXPECT_LT(bytesReadBy([&] { EXPECT_TRUE(ImageFileDecoder::probeReducedDecode(path, 400)); }), kHeaders);
    // PngRowReader's reduced decode, and Qt's reader decoding it whole.
    for (const int side : {400, 0}) {
        SCOPED_TRACE(side);
        const qint64 read = bytesReadBy([&] { EXPECT_FALSE(ImageFileDecoder::decode(path, side).isNull()); });
        EXPECT_LT(read, size + size / 2);
    }
}

// A file of tiny parts before or among its image data costs every reader
// (both header probes, the reduced and the whole decode) a read system
// call per 16 KiB of the file at most, and a few more: a JPEG with one
// comment (which makes the readers read a view of the file) and 2 MiB of
// fill bytes before its frame header, one with 500,000 empty comments, and
// PNGs with a text chunk and their image data in chunks of one byte (read
// by Qt's reader at 8 bits, by libpng at 16). Each decodes as the file
// without them does.
TEST(ImageFileReads, TinyPartsCostAReadPerWindowNotPerPart) {
    const QByteArray jpeg = test_support::jpegPicture(600, 400);
    const struct {
        const char* what;
        QByteArray bytes, plain;
    } cases[] = {
        {"2 MiB of fill bytes", test_support::jpegWithFillBytes(jpeg, qint64(2) << 20), jpeg},
        {"500,000 empty comments", test_support::jpegWithEmptyComments(jpeg, 500000), jpeg},
        {"8-bit PNG of one-byte chunks", test_support::pngOfOneByteChunks(8), test_support::pngPicture(8)},
        {"16-bit PNG of one-byte chunks", test_support::pngOfOneByteChunks(16), test_support::pngPicture(16)},
    };
    ASSERT_GE(readCallsSoFar(), 0) << "no /proc/thread-self/io";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiny-parts"));
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [to, bytes] : {std::pair{path, c.bytes}, std::pair{plainPath, c.plain}}) {
            QFile file(to);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        // Decoding the plain file first also loads the image plugin, which
        // reads files of its own.
        const QImage reduced = ImageFileDecoder::decode(plainPath, 100);
        const QImage whole = ImageFileDecoder::decode(plainPath);
        const qint64 most = c.bytes.size() / (16 << 10) + 64;
        const struct {
            const char* reader;
            std::function<void()> call;
        } readers[] = {
            {"probeSize", [&] { EXPECT_TRUE(ImageFileDecoder::probeSize(path)); }},
            {"probeReducedDecode", [&] { EXPECT_TRUE(ImageFileDecoder::probeReducedDecode(path, 100)); }},
            {"reduced decode", [&] { EXPECT_EQ(ImageFileDecoder::decode(path, 100), reduced); }},
            {"whole decode", [&] { EXPECT_EQ(ImageFileDecoder::decode(path), whole); }},
        };
        for (const auto& r : readers) {
            SCOPED_TRACE(r.reader);
            EXPECT_LE(readCallsBy(r.call), most);
        }
    }
}
