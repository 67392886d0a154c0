// The view the readers of a PNG or a JPEG read is the file without the
// parts no reader needs, byte for byte, however it is read: whole, in
// small steps, or at places taken at random (which makes it walk again
// from the places it remembered, thousands of parts apart). The window
// the walks and the views read through gives the file's bytes however it
// is read, and a file about once to two readers a part apart.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "support/PngFiles.h"
#include "trace/input/JpegSegments.h"
#include "trace/input/PngChunks.h"
#include "trace/input/ReadWindow.h"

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
    // Its comment (15 bytes) right after the start is all the view leaves out.
    const QByteArray fillBytes = test_support::jpegWithFillBytes(jpeg, 300000);
    ASSERT_TRUE(fillBytes.mid(2, 15).startsWith("\xff\xfe"));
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
        {"a comment and 300,000 fill bytes", fillBytes, fillBytes.left(2) + fillBytes.mid(2 + 15),
         [](QIODevice& file) { return std::make_unique<JpegSegments>(file); }},
        {"100,000 empty comments", test_support::jpegWithEmptyComments(jpeg, 100000), jpeg,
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

// Reads of any length at any place, within the file or past its end, give
// the file's bytes; a walk ahead of a reader by up to a window (as a view's
// walk is ahead of the reads of the parts it passed) reads the file about
// once between them, a window at a time.
TEST(ReadWindow, GivesTheFilesBytesAndReadsItAboutOnce) {
    QByteArray file(1 << 20, '\0');
    QRandomGenerator random(5);
    random.fillRange(reinterpret_cast<quint32*>(file.data()), file.size() / 4);
    qint64 bytesRead = 0, reads = 0;
    const auto readFile = [&](int64_t at, char* into, int64_t length) -> int64_t {
        ++reads;
        const qint64 got = std::clamp<qint64>(file.size() - at, 0, length);
        std::memcpy(into, file.constData() + at, size_t(got));
        bytesRead += got;
        return got;
    };
    ReadWindow window;
    int wrong = 0;
    for (int i = 0; i < 5000; ++i) {
        const qint64 at = random.bounded(file.size() + 100);
        const qint64 length = i % 10 == 0 ? 1 + random.bounded(200000) : 1 + random.bounded(3000);
        QByteArray got(qsizetype(length), '\0');
        got.truncate(qsizetype(window.read(at, got.data(), length, file.size(), readFile)));
        if (got != file.mid(at, length)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "of 5,000 reads at random places";

    ReadWindow walked;
    bytesRead = reads = 0;
    // On the heap: an optimizer that inlines the read must not take its
    // branch for reads of a window or more as one into a small array.
    QByteArray part(4096, Qt::Uninitialized);
    for (qint64 walk = 0, reader = 0; reader < file.size();) {
        // The walk looks up to 60 KiB ahead; the reader follows 4 KiB at a time.
        for (const qint64 ahead = std::min<qint64>(reader + (60 << 10), file.size()); walk < ahead;
             walk += 64)
            walked.read(walk, part.data(), 64, file.size(), readFile);
        const qint64 got = walked.read(reader, part.data(), part.size(), file.size(), readFile);
        ASSERT_GT(got, 0);
        ASSERT_EQ(part.first(got), file.mid(reader, got));
        reader += got;
    }
    EXPECT_LT(bytesRead, file.size() + file.size() / 8);
    EXPECT_LT(reads, file.size() / ReadWindow::kLargest + 32);
}
