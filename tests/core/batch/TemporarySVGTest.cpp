/*
 * Checks how an SVG result is given a file that other programs can open: the saved file if it
 * still exists, otherwise a copy in a folder passed by the test. A copy made for a result is named
 * by the result's id, so asking again finds the same file. The plain write function draws a new
 * name on every call. The tests work inside a temporary directory and compare names, contents,
 * permissions and inodes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "batch/TemporarySVG.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace {

class TemporarySVGTest : public ::testing::Test {
protected:
    // Only a path: the folder is not created here, so a test can tell whether the code under test
    // made it.
    QString folder() const { return dir.filePath(u"QuickLook"_s); }
    // An unreadable file gives empty bytes, so a missing copy fails the comparison with its
    // expected content.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The assertion leaves only this helper, not the calling test, but it still marks the test as
    // failed.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static ino_t inode(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    }
    QString expectedName(const QString& displayName) const {
        return folder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + u'-' + displayName;
    }

    QTemporaryDir dir;
    const QUuid id = QUuid::createUuid();
    const QUrl original = QUrl::fromLocalFile(u"/pictures/My Photo.png"_s);
};

TEST_F(TemporarySVGTest, CopiesFolderIsInThePrivateRoot) {
    EXPECT_EQ(TemporarySVG::copiesFolderPath(), TempDirectoryManager::privateRootPath() + u"/QuickLook"_s);
}

TEST_F(TemporarySVGTest, ASavedFileThatExistsIsUsedAsItIs) {
    const QString saved = dir.filePath(u"My Photo.svg"_s);
    write(saved, "<svg>saved</svg>");
    const auto url = temporarySVGURL(id, original, "<svg>result</svg>", QUrl::fromLocalFile(saved), folder());
    EXPECT_EQ(url, std::optional<QUrl>(QUrl::fromLocalFile(saved)));
    // The saved file is handed out itself, so not even the folder for copies is made.
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(TemporarySVGTest, AnUnsavedResultGetsOneCopyNamedAfterItsSource) {
    const auto url = temporarySVGURL(id, original, "<svg>result</svg>", std::nullopt, folder());
    ASSERT_TRUE(url);
    // The source name My Photo.png gives My_Photo.svg: new suffix, and the space turned into an
    // underscore.
    EXPECT_EQ(url->toLocalFile(), expectedName(u"My_Photo.svg"_s));
    EXPECT_EQ(read(url->toLocalFile()), "<svg>result</svg>");
    // Neither the group nor others may read the folder.
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // Asked again: the same file, not written again.
    // (An atomic rewrite would put a new file, with a new inode, in place.)
    const ino_t written = inode(url->toLocalFile());
    EXPECT_EQ(temporarySVGURL(id, original, "<svg>result</svg>", std::nullopt, folder()), url);
    EXPECT_EQ(inode(url->toLocalFile()), written);

    // Optimized again under the same id: the copy follows the new bytes.
    EXPECT_EQ(temporarySVGURL(id, original, "<svg>smaller</svg>", std::nullopt, folder()), url);
    EXPECT_EQ(read(url->toLocalFile()), "<svg>smaller</svg>");
}

TEST_F(TemporarySVGTest, ADeletedSavedFileNamesTheCopy) {
    // This file is never written, so the path stands for a saved file deleted since. A copy is
    // needed, but it takes the saved name with its (1), not the source's name.
    const QUrl saved = QUrl::fromLocalFile(dir.filePath(u"My Photo (1).svg"_s));
    ProcessedImage result(original, "<svg/>", std::nullopt, 10, 6, saved, u"Preset"_s, std::nullopt, false,
                          std::nullopt, std::nullopt);
    // The constructor gives each record an id of its own; expectedName() needs the fixture's.
    result.id = id;
    const auto url = temporarySVGURL(result, folder());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), expectedName(u"My_Photo_(1).svg"_s));
    EXPECT_EQ(read(url->toLocalFile()), "<svg/>");
}

TEST_F(TemporarySVGTest, AFolderThatCannotBeMadeGivesNothing) {
    // A plain file stands where a parent folder is needed, so creating the folder below it must
    // fail.
    const QString file = dir.filePath(u"plain"_s);
    write(file, "x");
    EXPECT_EQ(temporarySVGURL(id, original, "<svg/>", std::nullopt, file + u"/QuickLook"_s), std::nullopt);
    EXPECT_EQ(writeTemporarySVG("<svg/>", u"a.svg"_s, file + u"/QuickLook"_s), std::nullopt);
}

TEST_F(TemporarySVGTest, EveryWriteMakesANewFileWithASafeName) {
    const auto first = writeTemporarySVG("<svg>1</svg>", u"My Logo.svg"_s, folder());
    const auto second = writeTemporarySVG("<svg>2</svg>", u"My Logo.svg"_s, folder());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    const QRegularExpression shape(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-My_Logo\\.svg$"_s);
    EXPECT_TRUE(shape.match(first->fileName()).hasMatch()) << first->fileName().toStdString();
    EXPECT_EQ(read(first->toLocalFile()), "<svg>1</svg>");
    EXPECT_EQ(read(second->toLocalFile()), "<svg>2</svg>");

    // A name never leaves the folder.
    const auto escaped = writeTemporarySVG("<svg/>", u"../../evil name.svg"_s, folder());
    ASSERT_TRUE(escaped);
    EXPECT_EQ(QFileInfo(escaped->toLocalFile()).path(), folder());
    // Slashes and spaces become underscores while dots stay, so ../../evil name.svg turns into one
    // plain file name.
    EXPECT_TRUE(escaped->fileName().endsWith(u"-.._.._evil_name.svg"_s));
}

}  // namespace
