/*
 * Checks how a list of URLs becomes a list of image files: files are judged by extension, folders
 * are walked, and ZIP archives are unpacked into a new folder each and then walked. Archives are
 * written entry by entry here, or by a helper that can understate the sizes in the headers.
 * Extraction goes to a folder inside the fixture's temporary directory, where tests look for
 * leftovers. The later tests cover the byte cap, which archives share within one call and between
 * calls running at the same time, and the progress and refusal texts that go with it.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "CapturedLog.h"
#include "batch/ByteCountText.h"
#include "batch/URLExpander.h"
#include "support/ZerosZip.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace {

const QString filesCategory = u"plumet.files"_s;

// One entry of a test archive.
struct Entry {
    QByteArray name;
    // The bytes of a file or the target of a symlink; folders and FIFOs ignore it.
    QByteArray content;
    enum Kind { file, folder, symlink, fifo } kind = file;
};

// Writes a ZIP archive with the given entries, names taken as they are.
bool writeZip(const QString& path, const QList<Entry>& entries) {
    struct archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    if (archive_write_open_filename(out, QFile::encodeName(path).constData()) != ARCHIVE_OK) return false;
    for (const Entry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        // The name goes in unchecked, so archives with parent components or absolute names can be
        // made.
        archive_entry_copy_pathname(entry, e.name.constData());
        switch (e.kind) {
            case Entry::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size has to be set before the header is written. Only regular files carry
                // data.
                archive_entry_set_size(entry, e.content.size());
                break;
            case Entry::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_copy_symlink(entry, e.content.constData());
                break;
            case Entry::fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        // The modes are wide open, so narrow modes found after unpacking must come from the
        // extraction and not from the archive.
        archive_entry_set_perm(entry, e.kind == Entry::folder ? 0777 : 0666);
        archive_write_header(out, entry);
        if (e.kind == Entry::file) archive_write_data(out, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the ZIP's directory at the end of the file, so its result decides whether the
    // archive is complete. The handle is freed afterwards either way.
    const bool ok = archive_write_close(out) == ARCHIVE_OK;
    archive_write_free(out);
    return ok;
}

class URLExpanderTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // Makes missing parent folders as well. An existing file of that name is overwritten.
    QString touch(const QString& relative, const QByteArray& content = "x") const {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(content);
        return file;
    }
    // Replaces the default extraction folder with one in the temporary directory, so tests share
    // nothing with each other or with the application. The folder does not exist until an archive
    // is unpacked.
    URLExpander::Options options() const {
        URLExpander::Options result;
        result.extractionDirectory = path(u"private/PlumetZip"_s);
        return result;
    }
    QList<QUrl> expand(const QList<QUrl>& urls) const { return URLExpander::expand(urls, options()); }
    // The UUID folders made in the extraction folder.
    QStringList extractionFolders() const {
        // Hidden entries and plain files are listed too, so a stray file beside the UUID folders
        // also counts as a leftover.
        return QDir(options().extractionDirectory)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // File names relative to `root`, sorted (the walk's order is the file system's).
    static QStringList relativeNames(const QList<QUrl>& urls, const QString& root) {
        QStringList names;
        for (const QUrl& u : urls) names << QDir(root).relativeFilePath(u.toLocalFile());
        names.sort();
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(URLExpanderTest, DefaultExtractionFolderIsInThePrivateRoot) {
    EXPECT_EQ(URLExpander::zipExtractionDirectory(),
              TempDirectoryManager::privateRootPath() + u"/PlumetZip"_s);
    // The defaults, 10,000 entries and 2 GiB, are pinned here because the tests below mostly set
    // limits of their own.
    EXPECT_EQ(URLExpander::Options().limits.maxEntries, 10'000);
    EXPECT_EQ(URLExpander::Options().limits.maxBytes, qint64(2) << 30);
}

TEST_F(URLExpanderTest, FilesAreTakenByTheirExtensionInAnyCase) {
    EXPECT_TRUE(expand({}).isEmpty());
    // The extension is compared without regard to case, but the list is exact: tiff and heic are
    // taken, tif and heif are not. Only the last suffix counts, so archive.ZIP.txt is a text file,
    // and a file just called png has no suffix.
    const struct {
        QString name;
        bool taken;
    } cases[] = {
        {u"Photo.JPG"_s, true},
        {u"scan.TIFF"_s, true},
        {u"logo.svg"_s, true},
        {u"a.png"_s, true},
        {u"b.Jpeg"_s, true},
        {u"c.gif"_s, true},
        {u"d.webp"_s, true},
        {u"e.heic"_s, true},
        {u"f.bmp"_s, true},
        {u"scan.tif"_s, false},
        {u"image.heif"_s, false},
        {u"notes.txt"_s, false},
        {u"archive.ZIP.txt"_s, false},
        {u"png"_s, false},
    };
    for (const auto& c : cases) {
        touch(c.name);
        const QList<QUrl> result = expand({url(c.name)});
        EXPECT_EQ(result, c.taken ? QList<QUrl>{url(c.name)} : QList<QUrl>{}) << c.name.toStdString();
    }
}

TEST_F(URLExpanderTest, KeepsOrderAndDuplicatesAndSkipsWhatIsNotALocalFile) {
    touch(u"one.png"_s);
    touch(u"two.svg"_s);
    // The result follows the input: the repeated file appears twice, while the missing file and
    // the web address drop out without disturbing the rest.
    const QList<QUrl> result =
        expand({url(u"two.svg"_s), url(u"missing.png"_s), QUrl(u"https://example.com/x.png"_s),
                url(u"one.png"_s), url(u"two.svg"_s)});
    EXPECT_EQ(result, (QList<QUrl>{url(u"two.svg"_s), url(u"one.png"_s), url(u"two.svg"_s)}));
}

TEST_F(URLExpanderTest, AFolderIsWalkedWithoutHiddenEntriesOrLinkedFolders) {
    touch(u"in/a.png"_s);
    touch(u"in/.b.png"_s);
    touch(u"in/sub/c.jpg"_s);
    touch(u"in/sub/deeper/d.SVG"_s);
    touch(u"in/.hidden/e.png"_s);
    touch(u"in/notes.txt"_s);
    touch(u"outside/f.png"_s);
    // A folder whose name ends like an image must not be listed as one.
    QDir().mkpath(path(u"in/folder.png"_s));
    // The linked folder is not entered, so f.png behind it is missing from the result. Skipping
    // linked folders also keeps a walk from going round in circles.
    QFile::link(path(u"outside"_s), path(u"in/linked"_s));
    // A link to a regular file is taken, and listed under the link's own name and place. The
    // broken link after it leads to no file and is dropped.
    QFile::link(path(u"outside/f.png"_s), path(u"in/g.png"_s));
    QFile::link(path(u"nowhere.png"_s), path(u"in/broken.png"_s));
    ::mkfifo(QFile::encodeName(path(u"in/pipe.png"_s)).constData(), 0600);

    const QList<QUrl> result = expand({url(u"in"_s)});
    EXPECT_EQ(relativeNames(result, path(u"in"_s)),
              (QStringList{u"a.png"_s, u"g.png"_s, u"sub/c.jpg"_s, u"sub/deeper/d.SVG"_s}));
}

TEST_F(URLExpanderTest, AnArchiveIsExtractedIntoItsOwnFolderAndWalked) {
    CapturedLog log;
    ASSERT_TRUE(writeZip(path(u"Archive.ZIP"_s), {{"images/", {}, Entry::folder},
                                                  {"images/a.png", "png"},
                                                  {"images/deep/b.jpg", "jpg"},
                                                  {"top.svg", "<svg/>"},
                                                  {"readme.txt", "text"},
                                                  {"__MACOSX/images/._a.png", "meta"},
                                                  {".DS_Store", "meta"},
                                                  {"inner.zip", "PK"}}));
    // Only the three images come back. The __MACOSX and .DS_Store entries are left out although
    // one is named like a PNG, and the inner archive is not unpacked in turn.
    const QList<QUrl> result = expand({url(u"Archive.ZIP"_s)});
    const QStringList folders = extractionFolders();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                    .match(folders[0])
                    .hasMatch());
    const QString root = options().extractionDirectory + u'/' + folders[0];
    EXPECT_EQ(relativeNames(result, root),
              (QStringList{u"images/a.png"_s, u"images/deep/b.jpg"_s, u"top.svg"_s}));

    QFile extracted(root + u"/images/a.png"_s);
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), "png");
    // The archive asked for 0666, yet the file is readable and writable by its owner alone. The
    // mask drops Qt's separate owner bits and leaves user, group and others.
    EXPECT_EQ(QFileInfo(extracted).permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser);
    // images has an entry of its own in the archive, asking for 0777, while images/deep is only
    // implied by a file's name. Both ways of making a folder must end in 0700.
    for (const QString& folder : {root, root + u"/images"_s, root + u"/images/deep"_s}) {
        struct stat info {};
        ::stat(QFile::encodeName(folder).constData(), &info);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
    }
    EXPECT_EQ(log.texts(filesCategory), QStringList{u"URLExpander: Extracted zip to "_s + root});
}

TEST_F(URLExpanderTest, TwoArchivesOfTheSameNameGetTwoFolders) {
    // Makes the folders a and b. The placeholder files are then overwritten by real archives.
    touch(u"a/pack.zip"_s);
    touch(u"b/pack.zip"_s);
    ASSERT_TRUE(writeZip(path(u"a/pack.zip"_s), {{"one.png", "1"}}));
    ASSERT_TRUE(writeZip(path(u"b/pack.zip"_s), {{"one.png", "2"}}));
    const QList<QUrl> result = expand({url(u"a/pack.zip"_s), url(u"b/pack.zip"_s)});
    ASSERT_EQ(result.size(), 2);
    // Both files are called one.png, so a shared folder would let the second archive overwrite the
    // first.
    EXPECT_NE(QFileInfo(result[0].toLocalFile()).path(), QFileInfo(result[1].toLocalFile()).path());
    EXPECT_EQ(extractionFolders().size(), 2);
}

TEST_F(URLExpanderTest, ADamagedArchiveLogsOnceGivesNothingAndTheRestGoesOn) {
    touch(u"x.zip"_s, "this is not an archive");
    touch(u"after.png"_s);
    CapturedLog log;
    // The failure stays with its own archive: the image listed after it is still returned.
    EXPECT_EQ(expand({url(u"x.zip"_s), url(u"after.png"_s)}), QList<QUrl>{url(u"after.png"_s)});
    const QList<CapturedLog::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].category, filesCategory);
    EXPECT_EQ(lines[0].type, QtCriticalMsg);
    EXPECT_TRUE(lines[0].text.startsWith(u"URLExpander: Failed to extract zip x.zip: "_s))
        << lines[0].text.toStdString();
    // The folder set up for the failed archive must be gone too, not just empty.
    EXPECT_TRUE(extractionFolders().isEmpty());
}

TEST_F(URLExpanderTest, HostileArchivesWriteNothingOutsideAndLeaveNoFolder) {
    const QString outside = path(u"outside"_s);
    QDir().mkpath(outside);
    // The absolute name points into this test's own directory, so an escape would be seen and
    // would do no harm elsewhere.
    const QByteArray absolute = QFile::encodeName(outside + u"/evil.png"_s);
    struct Case {
        const char* what;
        QList<Entry> entries;
        URLExpander::Limits limits;
    };
    // Most rows begin with a good image, so a refusal must also take back what came before the bad
    // entry. Empty limits mean the defaults. The 5000 zeros compress to very little, which shows
    // that unpacked bytes are counted. The two files of 600 bytes pass the cap of 1000 only
    // together.
    const Case cases[] = {
        {"a parent component", {{"good.png", "1"}, {"../evil.png", "evil"}}, {}},
        {"a deeper parent component", {{"good.png", "1"}, {"a/../../evil.png", "evil"}}, {}},
        {"an absolute name", {{"good.png", "1"}, {absolute, "evil"}}, {}},
        {"too many entries", {{"1.png", "1"}, {"2.png", "2"}, {"3.png", "3"}, {"4.png", "4"}}, {3, 1 << 20}},
        {"an entry inflating past the cap",
         {{"good.png", "1"}, {"big.png", QByteArray(5000, '\0')}},
         {100, 1000}},
        {"entries together past the cap",
         {{"a.png", QByteArray(600, 'a')}, {"b.png", QByteArray(600, 'b')}},
         {100, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = path(u"hostile.zip"_s);
        // The rows share one archive name, so the previous archive is removed first.
        QFile::remove(archive);
        ASSERT_TRUE(writeZip(archive, c.entries));
        URLExpander::Options limited = options();
        limited.limits = c.limits;
        CapturedLog log;
        EXPECT_TRUE(URLExpander::expand({QUrl::fromLocalFile(archive)}, limited).isEmpty());
        // From a UUID folder, ../evil.png would land directly in the extraction folder, and this
        // listing would show it.
        EXPECT_TRUE(extractionFolders().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(outside + u"/evil.png"_s));
        EXPECT_FALSE(QFileInfo::exists(path(u"private/evil.png"_s)));
        EXPECT_FALSE(QFileInfo::exists(path(u"evil.png"_s)));
        ASSERT_EQ(log.texts(filesCategory).size(), 1);
        EXPECT_TRUE(
            log.texts(filesCategory)[0].startsWith(u"URLExpander: Failed to extract zip hostile.zip: "_s));
    }
}

TEST_F(URLExpanderTest, LinksAndSpecialEntriesAreNeverExtracted) {
    const QString outside = path(u"outside"_s);
    QDir().mkpath(outside);
    // The entry escape is a link to a folder outside, and the next file goes through it. Were the
    // link created, evil.png would be written out there.
    ASSERT_TRUE(writeZip(path(u"links.zip"_s), {{"a.png", "1"},
                                                {"link.png", "/etc/hostname", Entry::symlink},
                                                {"escape", outside.toUtf8(), Entry::symlink},
                                                {"escape/evil.png", "evil"},
                                                {"pipe.png", {}, Entry::fifo}}));
    const QList<QUrl> result = expand({url(u"links.zip"_s)});
    ASSERT_EQ(extractionFolders().size(), 1);
    const QString root = options().extractionDirectory + u'/' + extractionFolders()[0];
    // With the link left out, escape is made as an ordinary folder and the file stays inside the
    // root.
    EXPECT_EQ(relativeNames(result, root), (QStringList{u"a.png"_s, u"escape/evil.png"_s}));
    // exists() follows links and is false for a dangling one, so isSymLink() is needed as well.
    EXPECT_FALSE(QFileInfo(root + u"/link.png"_s).exists() || QFileInfo(root + u"/link.png"_s).isSymLink());
    EXPECT_FALSE(QFileInfo(root + u"/escape"_s).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root + u"/pipe.png"_s));
    EXPECT_FALSE(QFileInfo::exists(outside + u"/evil.png"_s));
}

TEST_F(URLExpanderTest, CleanupRemovesTheFolderAndANewArchiveMakesItAgain) {
    {
        CapturedLog log;
        // No archive has been unpacked yet. Cleaning up a folder that is not there does nothing
        // and logs nothing.
        URLExpander::cleanup(options().extractionDirectory);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    ASSERT_TRUE(writeZip(path(u"one.zip"_s), {{"one.png", "1"}}));
    ASSERT_EQ(expand({url(u"one.zip"_s)}).size(), 1);
    {
        CapturedLog log;
        URLExpander::cleanup(options().extractionDirectory);
        EXPECT_FALSE(QFileInfo::exists(options().extractionDirectory));
        EXPECT_EQ(log.texts(filesCategory),
                  QStringList{u"URLExpander: Cleaned up zip extraction directory"_s});
    }
    // The parent folder was removed above, so extraction has to create the whole path again.
    const QList<QUrl> again = expand({url(u"one.zip"_s)});
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(again[0].toLocalFile()));
}

TEST_F(URLExpanderTest, EachItemThatYieldsNothingIsReportedWithItsReason) {
    touch(u"good.png"_s);
    touch(u"notes.txt"_s);
    QDir().mkpath(path(u"empty"_s));
    ::mkfifo(QFile::encodeName(path(u"f.png"_s)).constData(), 0600);
    ASSERT_TRUE(writeZip(path(u"escape.zip"_s), {{"good.png", "1"}, {"../escaped.txt", "evil"}}));
    ASSERT_TRUE(writeZip(path(u"many.zip"_s), {{"1.png", "1"}, {"2.png", "2"}, {"3.png", "3"}}));
    ASSERT_TRUE(writeZip(path(u"text.zip"_s), {{"a.txt", "1"}}));
    touch(u"broken.zip"_s, "this is not an archive");
    URLExpander::Options limited = options();
    // escape.zip has exactly two entries and passes this limit, so its refusal is due to the name.
    // many.zip, with three, fails on the count.
    limited.limits.maxEntries = 2;
    const QUrl web(u"https://example.com/a.png"_s);
    const QList<QUrl> given{url(u"missing.png"_s), web,
                            url(u"f.png"_s),       url(u"notes.txt"_s),
                            url(u"empty"_s),       url(u"good.png"_s),
                            url(u"escape.zip"_s),  url(u"many.zip"_s),
                            url(u"text.zip"_s),    url(u"broken.zip"_s)};
    // Ten items go in: one image comes out, and the other nine are each refused with a reason.
    const URLExpander::Expansion result = URLExpander::expandReporting(given, limited);
    EXPECT_EQ(result.files, QList<QUrl>{url(u"good.png"_s)});

    // The rows stand in the order of the input, which the refusals keep. Only part of a reason is
    // compared, so for broken.zip the detail after the first sentence is left open.
    const struct {
        QUrl item;
        QString words;
    } expected[] = {
        {url(u"missing.png"_s), u"could not be found"_s},
        {web, u"Only files on this computer"_s},
        {url(u"f.png"_s), u"not a regular file"_s},
        {url(u"notes.txt"_s), u"cannot convert this type"_s},
        {url(u"empty"_s), u"holds no images"_s},
        {url(u"escape.zip"_s),
         u"Nothing from this archive was added. Its entry \u201C../escaped.txt\u201D has an unsafe name."_s},
        {url(u"many.zip"_s), u"Nothing from this archive was added. It has more than 2 entries."_s},
        {url(u"text.zip"_s), u"The archive holds no images."_s},
        {url(u"broken.zip"_s), u"Nothing from this archive was added."_s},
    };
    // An assertion, because the loop below indexes the refusals by the expected rows.
    ASSERT_EQ(result.refused.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].item.toString().toStdString());
        EXPECT_EQ(result.refused[i].item, expected[i].item);
        EXPECT_TRUE(result.refused[i].reason.contains(expected[i].words))
            << result.refused[i].reason.toStdString();
    }
    // Refused archives leave nothing behind, the one holding no images included.
    EXPECT_TRUE(extractionFolders().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(u"escaped.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(path(u"private/escaped.txt"_s)));
}

TEST_F(URLExpanderTest, AFoldersImagesComeInNameOrder) {
    for (const QString& name : {u"b10.png"_s, u"B2.png"_s, u"a.png"_s, u"sub/c.png"_s, u"z.png"_s})
        touch(u"in/"_s + name);
    const QList<QUrl> result = expand({url(u"in"_s)});
    QStringList names;
    // The names are not sorted here, unlike in relativeNames(), because the order is what is
    // tested.
    for (const QUrl& u : result) names << QDir(path(u"in"_s)).relativeFilePath(u.toLocalFile());
    // Case is ignored and digits compare as numbers, so B2 comes before b10. Subfolders are sorted
    // in by their relative path: sub/c.png stands between b10.png and z.png.
    EXPECT_EQ(names, (QStringList{u"a.png"_s, u"B2.png"_s, u"b10.png"_s, u"sub/c.png"_s, u"z.png"_s}));
}

TEST_F(URLExpanderTest, TheLimitsHoldForAllArchivesOfOneExpansionTogether) {
    ASSERT_TRUE(writeZip(path(u"first.zip"_s), {{"a.png", QByteArray(600, 'a')}}));
    ASSERT_TRUE(writeZip(path(u"second.zip"_s), {{"b.png", QByteArray(600, 'b')}}));
    URLExpander::Options limited = options();
    // Each archive unpacks to 600 bytes and fits under 1000; together they come to 1200.
    limited.limits = {100, 1000};
    const URLExpander::Expansion result =
        URLExpander::expandReporting({url(u"first.zip"_s), url(u"second.zip"_s)}, limited);
    // The first archive keeps its place. Only the one that passes the cap is refused.
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(QFileInfo(result.files[0].toLocalFile()).fileName(), u"a.png"_s);
    ASSERT_EQ(result.refused.size(), 1);
    EXPECT_EQ(result.refused[0].item, url(u"second.zip"_s));
    EXPECT_TRUE(result.refused[0].reason.contains(u"Together with the archives before it"_s))
        << result.refused[0].reason.toStdString();
    EXPECT_EQ(extractionFolders().size(), 1) << "the refused archive leaves no folder";

    // Each alone fits: the caps count per expansion, not for ever.
    EXPECT_EQ(URLExpander::expandReporting({url(u"second.zip"_s)}, limited).files.size(), 1);
}

// Two entries of 1.5 GB of zeros in 3 MB: refused from their declared sizes
// before a byte is written.
TEST_F(URLExpanderTest, AZipBombIsRefusedFromItsHeadersWithoutWritingIt) {
    const QString bomb = path(u"bomb.zip"_s);
    // Each entry is 1.5 GiB and would fit the default cap of 2 GiB alone. Their sum of 3 GiB does
    // not.
    ASSERT_TRUE(test_support::writeZerosZip(bomb, {"one.png", "two.png"}, qint64(1536) << 20));
    // Confirms that the archive is small on disk, so its file size alone gives no warning.
    EXPECT_LT(QFileInfo(bomb).size(), 8 << 20);
    const URLExpander::Expansion result =
        URLExpander::expandReporting({QUrl::fromLocalFile(bomb)}, options());
    EXPECT_TRUE(result.files.isEmpty());
    ASSERT_EQ(result.refused.size(), 1);
    EXPECT_TRUE(result.refused[0].reason.startsWith(
        u"Nothing from this archive was added. It unpacks to more than"_s))
        << result.refused[0].reason.toStdString();
    EXPECT_TRUE(extractionFolders().isEmpty());
}

TEST_F(URLExpanderTest, ACancelledExpansionStopsAndKeepsNoFolder) {
    ASSERT_TRUE(writeZip(path(u"one.zip"_s), {{"one.png", "1"}}));
    const CancelToken cancel;
    // Cancelled before the call starts, so the outcome does not depend on timing.
    cancel.cancel();
    const URLExpander::Expansion result =
        URLExpander::expandReporting({url(u"one.zip"_s)}, options(), cancel);
    EXPECT_TRUE(result.files.isEmpty());
    // An empty refusal list tells a cancelled call apart from one whose archive was turned down.
    EXPECT_TRUE(result.refused.isEmpty()) << "a cancelled intake tells nobody";
    EXPECT_TRUE(extractionFolders().isEmpty());
}

}  // namespace

namespace {

// Sums the sizes of the regular files below `folder`.
qint64 bytesBelow(const QString& folder) {
    qint64 total = 0;
    // Hidden files count as well, so data under a hidden name would not be missed.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) total += walk.nextFileInfo().size();
    return total;
}

}  // namespace

// Three archives whose headers say 1 KB but hold 40 MB each, unpacked at the
// same time under a 48 MB cap: the cap holds for all three together, by the
// bytes really written, and every refused archive's folder is gone at once.
TEST_F(URLExpanderTest, TheCapsHoldForExpansionsRunningAtTheSameTime) {
    const qint64 each = qint64(40) << 20;
    QList<QUrl> archives;
    for (int i = 0; i < 3; ++i) {
        const QString archive = path(u"lying%1.zip"_s.arg(i));
        // The header claims 1024 bytes for 40 MiB. All three claims together pass a check of the
        // headers, so only counting the written bytes can stop them.
        ASSERT_TRUE(test_support::writeZerosZip(archive, {"big.png"}, each, 1024));
        archives << QUrl::fromLocalFile(archive);
    }
    URLExpander::Options limited = options();
    // 48 MiB has room for one archive of 40 MiB but not for two.
    limited.limits = {100, qint64(48) << 20};
    // None gives back its share before all three have written what they will.
    QMutex mutex;
    // Works with ended as a meeting point: a call that reports 1.0 waits here until all three have
    // done so.
    QWaitCondition allEnded;
    int ended = 0;
    qint64 mostOnDisk = 0;
    // Runs on the worker threads, so the mutex guards the counters. The references to locals stay
    // valid because the test waits for every result before it returns.
    limited.progress = [&](double fraction) {
        const QMutexLocker locker(&mutex);
        // Measured at each report, so a peak between start and end is seen even if the files are
        // deleted later.
        mostOnDisk = std::max(mostOnDisk, bytesBelow(limited.extractionDirectory));
        if (fraction < 1.0) return;
        ++ended;
        allEnded.wakeAll();
        // Waiting releases the mutex, which lets the other calls report. The limit of a minute
        // keeps a missing report from hanging the test for ever.
        while (ended < 3)
            if (!allEnded.wait(&mutex, 60000)) break;
    };
    // Three threads of their own, whatever the machine's cores.
    QThreadPool threads;
    // The calls wait for one another in progress, so all three must run at once. With fewer
    // threads, a waiting call would keep the last one from starting.
    threads.setMaxThreadCount(int(archives.size()));
    QList<QFuture<URLExpander::Expansion>> running;
    for (const QUrl& archive : std::as_const(archives))
        running << QtConcurrent::run(
            &threads, [archive, limited] { return URLExpander::expandReporting({archive}, limited); });
    int taken = 0, refused = 0;
    for (QFuture<URLExpander::Expansion>& future : running) {
        const URLExpander::Expansion result = future.result();
        if (!result.files.isEmpty()) ++taken;
        for (const URLExpander::Refusal& refusal : result.refused) {
            ++refused;
            EXPECT_TRUE(refusal.reason.contains(u"unpacks to more than"_s)) << refusal.reason.toStdString();
        }
    }
    // At most one fits, but which one is open, and with all three competing for the same room none
    // may finish.
    EXPECT_LE(taken, 1);
    EXPECT_GE(refused, 2);
    EXPECT_LE(mostOnDisk, limited.limits.maxBytes);
    EXPECT_LE(bytesBelow(limited.extractionDirectory), limited.limits.maxBytes);
    // One folder for a taken archive and none for the refused ones.
    EXPECT_EQ(extractionFolders().size(), taken) << "a refused archive leaves no folder";
}

// A lying archive alone: stopped at the cap by what it writes, and its
// progress follows the archive read, not the header's small figure.
TEST_F(URLExpanderTest, AnArchiveUnderstatingItsDataStopsAtTheCap) {
    const QString archive = path(u"lying.zip"_s);
    ASSERT_TRUE(test_support::writeZerosZip(archive, {"big.png"}, qint64(40) << 20, 1024));
    URLExpander::Options limited = options();
    // The cap of 8 MiB lies far above the declared 1 KiB and far below the real 40 MiB, so the
    // archive passes its header check and is stopped while being written.
    limited.limits = {100, qint64(8) << 20};
    QList<double> reported;
    // The expansion runs in this thread and is over when the call returns, so the list needs no
    // lock.
    limited.progress = [&](double fraction) { reported << fraction; };
    const URLExpander::Expansion result =
        URLExpander::expandReporting({QUrl::fromLocalFile(archive)}, limited);
    EXPECT_TRUE(result.files.isEmpty());
    ASSERT_EQ(result.refused.size(), 1);
    EXPECT_TRUE(result.refused[0].reason.contains(u"It unpacks to more than"_s))
        << result.refused[0].reason.toStdString();
    EXPECT_TRUE(extractionFolders().isEmpty());
    ASSERT_GE(reported.size(), 2);
    // Measured against 1 KiB, the very first block would already fill the bar.
    EXPECT_LT(reported.first(), 0.5) << "the header's 1 KB is no measure of the work";

    EXPECT_TRUE(std::is_sorted(reported.cbegin(), reported.cend())) << "the bar never goes back";

    // An archive without images is refused and leaves nothing either.
    ASSERT_TRUE(writeZip(path(u"notes.zip"_s), {{"notes.txt", "hello"}}));
    const URLExpander::Expansion notes = URLExpander::expandReporting({url(u"notes.zip"_s)}, options());
    ASSERT_EQ(notes.refused.size(), 1);
    EXPECT_EQ(notes.refused[0].reason, u"The archive holds no images."_s);
    EXPECT_TRUE(extractionFolders().isEmpty());
}

// Archives whose headers understate their data, by most of it or by half:
// the bar never goes back and keeps moving while the bytes beyond the
// headers' figure are written, up to the cap.
TEST_F(URLExpanderTest, TheProgressOfAnArchiveUnderstatingItsDataFollowsTheBytesToTheCap) {
    const qint64 cap = qint64(8) << 20;
    // In the first case nearly all data lies beyond the declared figure, so the bar is followed
    // from 0. In the second, 4 MiB are declared and another 4 MiB fit before the cap, so the
    // stretch from 0.95 on is watched.
    const struct {
        qint64 declared;
        double outrunFrom;  // where the bar stands once the declared bytes are written
    } cases[] = {{1024, 0.0}, {qint64(4) << 20, 0.95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declared);
        const QString archive = path(u"lying-%1.zip"_s.arg(c.declared));
        ASSERT_TRUE(test_support::writeZerosZip(archive, {"big.png"}, qint64(40) << 20, c.declared));
        URLExpander::Options limited = options();
        limited.limits = {100, cap};
        QList<double> reported;
        limited.progress = [&](double fraction) { reported << fraction; };
        const URLExpander::Expansion result =
            URLExpander::expandReporting({QUrl::fromLocalFile(archive)}, limited);
        ASSERT_EQ(result.refused.size(), 1);
        ASSERT_GE(reported.size(), 3);
        // The closing report of 1.0 comes even though the archive was refused.
        EXPECT_EQ(reported.last(), 1.0) << "the call's end";
        // The closing 1.0 is taken off, since it would hide where the bar stood when the cap was
        // reached.
        reported.removeLast();
        EXPECT_TRUE(std::is_sorted(reported.cbegin(), reported.cend())) << "the bar never goes back";
        EXPECT_GT(reported.last(), 0.99) << "the last bytes before the cap";
        // What the bar shows in thousandths past the headers' figure: a step
        // every few blocks, not one jump.
        QSet<int> shown;
        for (const double fraction : std::as_const(reported))
            if (fraction >= c.outrunFrom) shown.insert(int(fraction * 1000));
        // The values are kept as whole thousandths, so repeated or barely different reports count
        // once. From 0.95 up there are about 50 such steps, and at least 10 must be seen.
        EXPECT_GE(shown.size(), 10);
    }
}

// The refusal names what it counted: the archives of other intakes
// unpacking now, the archives before it in the same intake, or itself.
TEST_F(URLExpanderTest, TheRefusalForTheCapNamesWhatItCounted) {
    ASSERT_TRUE(writeZip(path(u"held.zip"_s), {{"held.png", QByteArray(600, 'h')}}));
    ASSERT_TRUE(writeZip(path(u"late.zip"_s), {{"late.png", QByteArray(600, 'l')}}));
    ASSERT_TRUE(writeZip(path(u"huge.zip"_s), {{"huge.png", QByteArray(1200, 'u')}}));
    URLExpander::Options limited = options();
    // With a cap of 1000, held.zip and late.zip fit alone with 600 bytes each but not together,
    // while huge.zip with 1200 never fits.
    limited.limits = {100, 1000};

    // Another intake holds its archive's share while this one runs.
    QMutex mutex;
    QWaitCondition changed;
    bool holding = false, released = false;
    URLExpander::Options holder = limited;
    // Stops the other call at its first report strictly between 0 and 1. By then its archive is
    // being unpacked and its 600 bytes are counted, but the share is not yet given back.
    holder.progress = [&](double fraction) {
        if (fraction <= 0.0 || fraction >= 1.0) return;
        const QMutexLocker locker(&mutex);
        holding = true;
        changed.wakeAll();
        // The loop checks the flag again after each wake-up, as a condition can wake without
        // cause. The time limit keeps a failure from blocking the test.
        while (!released)
            if (!changed.wait(&mutex, 30000)) break;
    };
    QFuture<URLExpander::Expansion> other =
        QtConcurrent::run([&] { return URLExpander::expandReporting({url(u"held.zip"_s)}, holder); });
    {
        const QMutexLocker locker(&mutex);
        // The calls below must not start before the other one holds its share, or late.zip would
        // simply fit.
        while (!holding)
            if (!changed.wait(&mutex, 30000)) break;
    }
    // 600 bytes are held by the other call, and 600 more would make 1200.
    const URLExpander::Expansion alongside = URLExpander::expandReporting({url(u"late.zip"_s)}, limited);
    // Beyond the cap by itself: what runs beside it is not the reason.
    const URLExpander::Expansion largeAlongside = URLExpander::expandReporting({url(u"huge.zip"_s)}, limited);
    {
        // Only now may the other call go on: both expansions above had to run while it was held.
        const QMutexLocker locker(&mutex);
        released = true;
        changed.wakeAll();
    }
    // Waiting for this result also ends the use of the locals the other thread holds by reference.
    // The archive that came first is accepted in full.
    EXPECT_EQ(other.result().files.size(), 1);

    // The same two archives, now in one call and with nothing running beside it, so the text must
    // speak of the archives before it.
    const URLExpander::Expansion after =
        URLExpander::expandReporting({url(u"held.zip"_s), url(u"late.zip"_s)}, limited);
    URLExpander::Options small = limited;
    // 600 bytes against a cap of 500: too large by itself, so no other archive is mentioned.
    small.limits = {100, 500};
    const URLExpander::Expansion alone = URLExpander::expandReporting({url(u"late.zip"_s)}, small);

    // The cap's text is built with the function that has its own tests, so the expected reasons
    // follow the current locale.
    const QString cap = ByteCountText::file(1000);
    const struct {
        const char* name;
        const URLExpander::Expansion& expansion;
        QString reason;
        // Most rows refuse late.zip; the row for huge.zip overrides this default.
        QString archive = u"late.zip"_s;
    } cases[] = {
        {"beside another intake", alongside,
         u"Nothing from this archive was added. Together with the archives being unpacked now, it unpacks to "
         u"more than %1."_s.arg(cap)},
        {"after one of its own", after,
         u"Nothing from this archive was added. Together with the archives before it, it unpacks to more "
         u"than "
         u"%1."_s.arg(cap)},
        {"alone", alone,
         u"Nothing from this archive was added. It unpacks to more than %1."_s.arg(ByteCountText::file(500))},
        {"alone too large beside another intake", largeAlongside,
         u"Nothing from this archive was added. It unpacks to more than %1."_s.arg(cap), u"huge.zip"_s},
    };
    for (const auto& c : cases) {
        // Exactly one refusal is expected. In the row with two archives this also shows that
        // held.zip was accepted.
        ASSERT_EQ(c.expansion.refused.size(), 1) << c.name;
        EXPECT_EQ(c.expansion.refused[0].item, url(c.archive)) << c.name;
        EXPECT_EQ(c.expansion.refused[0].reason, c.reason) << c.name;
    }
}
