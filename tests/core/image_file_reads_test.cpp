// What the decoder reads of a large PNG made as libpng writes them (image
// data in chunks of 8 KiB): a header probe no more than what lies before
// the image data, a decode the file about once. Counted by the kernel
// (rchar of /proc/self/io, every read of this process, which reads nothing
// else meanwhile).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <string>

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
