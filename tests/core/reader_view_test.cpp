// The view the readers of a PNG or a JPEG read is the file without the
// parts no reader needs, byte for byte, however it is read: whole, in
// small steps, or at places taken at random (which makes it walk again
// from the places it remembered, thousands of parts apart).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

#include "support/PngFiles.h"
#include "trace/input/JpegSegments.h"
#include "trace/input/PngChunks.h"

namespace {

// The device `view` gives read whole, 7 bytes at a time, and at 2,000
// random places 1 to 300 bytes at a time, each against `expected`.
void expectReadsAs(ReaderView& view, const QByteArray& expected) {
    ASSERT_EQ(view.refusal(), nullptr);
    QIODevice& device = view.device();
    ASSERT_EQ(device.size(), expected.size());
    ASSERT_TRUE(device.seek(0));
    EXPECT_TRUE(device.readAll() == expected) << "read whole";
    ASSERT_TRUE(device.seek(0));
    QByteArray stepped;
    for (QByteArray step = device.read(7); !step.isEmpty(); step = device.read(7)) stepped += step;
    EXPECT_TRUE(stepped == expected) << "read 7 bytes at a time";
    QRandomGenerator random(11);
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
        const qint64 at = random.bounded(expected.size());
        const qint64 length = 1 + random.bounded(300);
        if (!device.seek(at) || device.read(length) != expected.mid(at, length)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of 2,000 reads at random places";
}

}  // namespace

TEST(ReaderView, AViewIsTheFileWithoutItsSkippedParts) {
    const test_support::PngChunkList stamps = [] {
        test_support::PngChunkList kept;
        for (const auto& chunk : test_support::textBetweenTimeStamps(4097))
            if (chunk.first == "tIME") kept.append(chunk);
        return kept;
    }();
    const QByteArray jpeg = test_support::jpegPicture(300, 200);
    const struct {
        const char* what;
        QByteArray file, expected;
        std::function<std::unique_ptr<ReaderView>(QIODevice&)> walk;
    } cases[] = {
        {"4,097 text chunks between time stamps",
         test_support::pngPicture(16, test_support::textBetweenTimeStamps(4097)),
         test_support::pngPicture(16, stamps),
         [](QIODevice& file) { return std::make_unique<PngChunks>(file); }},
        {"comments around a JPEG", test_support::jpegWithComments(jpeg, 3 << 20), jpeg,
         [](QIODevice& file) { return std::make_unique<JpegSegments>(file); }},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.file.size(), c.expected.size());
        {
            SCOPED_TRACE("in memory");
            QBuffer buffer;
            buffer.setData(c.file);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            expectReadsAs(*c.walk(buffer), c.expected);
        }
        SCOPED_TRACE("from a file");
        QFile file(dir.filePath(QStringLiteral("case")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.file), c.file.size());
        ASSERT_TRUE(file.flush());
        expectReadsAs(*c.walk(file), c.expected);
    }
}
