/*
 * Checks the folder and the file name that the queue picks for a converted image. One table asks
 * outputURL for several names in a row and creates each file, so the next call meets a name that
 * is taken. A second table varies the stored save location and looks only at the resulting folder.
 * Separate tests cover folders and links in the way, names that are too long, and sources inside
 * the private temporary root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QueueTestSupport.h"
#include "batch/OutputFileName.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace {

struct NameCase {
    const char* title;
    const char* source;
    // Three cases: no value leaves the template switched off, "" switches it on without storing a
    // text, and anything else is stored as the template.
    std::optional<const char*> fileTemplate;  // none: template off
    const char* preset;
    QList<const char*> present;   // files already in the folder
    QList<const char*> expected;  // one name per call; each is created before the next
};

class OutputNames : public testing::TestWithParam<NameCase>, public QueueFixture {
protected:
    void SetUp() override {
        // Saving alongside puts the output into dir, next to the source, so files made by touch()
        // there are the ones a new name can collide with.
        settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
        bookmarks = std::make_unique<SecurityScopedBookmarkManager>(&settings.store(), [] { return false; });
        queue.setBookmarkManager(bookmarks.get());
    }
    void touch(const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
    std::unique_ptr<SecurityScopedBookmarkManager> bookmarks;
};

}  // namespace

TEST_P(OutputNames, NameAndCollisions) {
    const NameCase& c = GetParam();
    if (c.fileTemplate) {
        settings.store().setValue(u"useCustomFilenameTemplate"_s, true);
        // The first star opens the optional and the second reads the first character, which is
        // zero for "", so an empty template is not stored.
        if (**c.fileTemplate)
            settings.store().setValue(u"filenameTemplate"_s, QString::fromUtf8(*c.fileTemplate));
    }
    for (const char* name : c.present) touch(QString::fromUtf8(name));
    const QUrl source = QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(c.source)));
    for (const char* expected : c.expected) {
        const QUrl url = queue.outputURL(source, QString::fromUtf8(c.preset));
        EXPECT_EQ(url.toLocalFile(), dir.filePath(QString::fromUtf8(expected)));
        // Uses the name the queue returned, not the expected one, so the next call collides with
        // what was really handed out.
        touch(url.fileName());
    }
}

// A taken name gets a number before its last extension, so my.photo becomes "my (1).photo"; with
// {counter} the counter rises instead, from photo-1 to photo-2. Slashes turn into underscores,
// which keeps "../{name}" in the folder as ".._photo". A result of ".." or nothing falls back to
// the source's base name. A {date} that comes from the source name is still expanded, but a
// {counter} from there stays plain text. The expected date and time rest on the fixture's clock.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNames,
    testing::Values(
        NameCase{"plain",
                 "photo.png",
                 std::nullopt,
                 "Balanced",
                 {},
                 {"photo.svg", "photo (1).svg", "photo (2).svg"}},
        NameCase{"lastExtensionOnly",
                 "archive.tar.gz",
                 std::nullopt,
                 "Balanced",
                 {},
                 {"archive.tar.svg", "archive.tar (1).svg"}},
        NameCase{"noTemplateStored", "photo.png", "", "Balanced", {}, {"photo.svg"}},
        NameCase{
            "expandedNameWithADot", "my.photo.png", "{name}", "Balanced", {}, {"my.photo", "my (1).photo"}},
        NameCase{"dateAndTime",
                 "photo.png",
                 "{name}_{date}_{time}",
                 "Balanced",
                 {},
                 {"photo_2025-03-05_14-07-09.svg"}},
        NameCase{"extToken", "photo.png", "{name}.{ext}", "Balanced", {}, {"photo.svg"}},
        NameCase{"presetAndOptimizer",
                 "photo.png",
                 "{preset}-{optimizer}",
                 "Balanced",
                 {},
                 {"Balanced-balanced.svg"}},
        NameCase{"counter", "photo.png", "{name}-{counter}", "Balanced", {}, {"photo-1.svg", "photo-2.svg"}},
        NameCase{"counterWithExtension",
                 "photo.png",
                 "scan-{counter}.png",
                 "Balanced",
                 {},
                 {"scan-1.png", "scan-2.png"}},
        NameCase{"slashInTemplate", "photo.png", "../{name}", "Balanced", {}, {".._photo"}},
        NameCase{"slashInPreset", "photo.png", "{preset}", "a/../b", {}, {"a_.._b"}},
        NameCase{"dotsOnly", "photo.png", "{preset}", "..", {}, {"photo.svg", "photo (1).svg"}},
        NameCase{"emptyExpansion", "photo.png", "{preset}", "", {}, {"photo.svg"}},
        NameCase{"tokenBroughtInByAName", "{date}.png", "{name}", "Balanced", {}, {"2025-03-05.svg"}},
        NameCase{"counterInANameWithoutTemplate",
                 "scan{counter}.png",
                 std::nullopt,
                 "Balanced",
                 {},
                 {"scan{counter}.svg", "scan{counter} (1).svg"}},
        NameCase{"counterBroughtInByAName",
                 "scan{counter}.png",
                 "{name}-{counter}",
                 "Balanced",
                 {},
                 {"scan{counter}-1.svg", "scan{counter}-2.svg"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(OutputNames, AFolderOrADanglingLinkAtTheNameCountsAsTaken) {
    QDir(dir.path()).mkdir(u"photo.svg"_s);
    // The link's target does not exist, and a check that follows links would call the name free.
    // With the folder and the link both counted as taken, the third candidate, "photo (2).svg",
    // wins.
    ASSERT_TRUE(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"photo (1).svg"_s)));
    EXPECT_EQ(queue.outputURL(QUrl::fromLocalFile(dir.filePath(u"photo.png"_s)), u"Balanced"_s).fileName(),
              u"photo (2).svg"_s);
}

TEST_F(OutputNames, ALongNameKeepsTo255BytesWithItsExtension) {
    settings.store().setValue(u"useCustomFilenameTemplate"_s, true);
    // Each é takes two bytes in UTF-8, so 300 of them make 600 bytes. The limit is on bytes, and
    // counting characters would let too long a name through.
    settings.store().setValue(u"filenameTemplate"_s, QString(300, u'\u00e9') + u"-{counter}"_s);
    const QString name = queue.outputURL(QUrl::fromLocalFile(dir.filePath(u"p.png"_s)), u"B"_s).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(u".svg"_s));
    touch(name);
    const QString second = queue.outputURL(QUrl::fromLocalFile(dir.filePath(u"p.png"_s)), u"B"_s).fileName();
    // Shortening must leave room for whatever tells the names apart; otherwise the second call
    // would return the name that was just taken.
    EXPECT_NE(second, name);
    EXPECT_LE(second.toUtf8().size(), 255);
}

struct FolderCase {
    const char* title;
    // No value leaves the setting absent, which is a case of its own beside an unknown text.
    std::optional<const char*> location;
    bool customSet;
    enum { source, downloads, custom } expected;
};

class OutputFolders : public testing::TestWithParam<FolderCase>, public QueueFixture {};

TEST_P(OutputFolders, FromTheSaveLocation) {
    QTemporaryDir sourceDir, customDir;
    SecurityScopedBookmarkManager bookmarks(&settings.store(), [] { return false; });
    queue.setBookmarkManager(&bookmarks);
    if (GetParam().location)
        settings.store().setValue(u"saveLocation"_s, QString::fromUtf8(*GetParam().location));
    if (GetParam().customSet) bookmarks.createBookmark(customDir.path());
    const QUrl url = queue.outputURL(QUrl::fromLocalFile(sourceDir.filePath(u"photo.png"_s)), u"Balanced"_s);
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    switch (GetParam().expected) {
        case FolderCase::source:
            EXPECT_EQ(folder, sourceDir.path());
            break;
        case FolderCase::downloads:
            EXPECT_EQ(folder, QDir(OutputFileName::downloadsFolder()).absolutePath());
            break;
        case FolderCase::custom:
            EXPECT_EQ(folder, customDir.path());
            break;
    }
}

// The custom folder counts only once a bookmark exists; without one the files go to downloads, as
// they do for an absent or unknown setting. "Alongside" with a capital is unknown, so the match
// minds letter case. For "ask" the folder is the source's own.
INSTANTIATE_TEST_SUITE_P(Table, OutputFolders,
                         testing::Values(FolderCase{"absent", std::nullopt, false, FolderCase::downloads},
                                         FolderCase{"downloads", "downloads", false, FolderCase::downloads},
                                         FolderCase{"customWithout", "custom", false, FolderCase::downloads},
                                         FolderCase{"custom", "custom", true, FolderCase::custom},
                                         FolderCase{"alongside", "alongside", false, FolderCase::source},
                                         FolderCase{"ask", "ask", false, FolderCase::source},
                                         FolderCase{"unknown", "Alongside", false, FolderCase::downloads}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(OutputFileName, ASourceInThePrivateTemporaryRootIsSavedToDownloads) {
    // A file unpacked below the temporary root has no folder of the user's to be saved next to, so
    // downloads takes its place.
    const QString extracted = TempDirectoryManager::privateRootPath() + u"/PlumetZip/X/photo.png"_s;
    EXPECT_EQ(OutputFileName::sourceFolder(extracted), OutputFileName::downloadsFolder());
    EXPECT_EQ(OutputFileName::sourceFolder(u"/home/someone/pics/photo.png"_s), u"/home/someone/pics"_s);
    // Only inside the root, not beside it.
    const QString beside = TempDirectoryManager::privateRootPath() + u"-other/photo.png"_s;
    // Here the root's path is a prefix of the folder's text but not its parent, so comparing the
    // start of the string without a separator would wrongly answer downloads.
    EXPECT_EQ(OutputFileName::sourceFolder(beside), TempDirectoryManager::privateRootPath() + u"-other"_s);
}
