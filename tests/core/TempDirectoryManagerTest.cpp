/*
 * Exercises the manager of a private temporary work folder on the real file system: where its
 * folders lie, how they are created, which roots it refuses, how run files come and go, and how
 * old leftovers are swept. Tests that touch the disk put the manager's root inside a
 * QTemporaryDir, which is deleted when the test ends. Small helpers read permission bits, set
 * exact modification times and list folders including hidden items. The sweep can be given the
 * current time, which lets the age limit be tested to the second.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ToolScripts.h"
#include "trace/tools/RunWithTimeLimit.h"
#include "trace/tools/TempDirectoryManager.h"
#include "trace/tools/TracerToolRun.h"

using namespace Qt::StringLiterals;

namespace {

// Reads the item itself, because lstat does not follow links. The mask drops the file type but
// keeps the set-id and sticky bits, so a result of 0700 also means that none of those is set. A
// failed lookup gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Sets an item's modification time to `seconds` since the epoch, exactly.
void setModified(const QString& path, qint64 seconds) {
    // Access and modification time get the same whole second with zero nanoseconds, so no fraction
    // can tip an item over the one-day limit.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // The flag dates a link itself and not its target; the sweep test needs this to age old-link
    // while outside.txt stays new.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A failed assertion in here returns from this helper only: the test is marked as failed, but its
// body runs on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

QStringList itemsIn(const QString& folder) {
    // entryList leaves out dot files and broken links unless Hidden and System are given, and the
    // checks for an empty folder would then overlook them.
    QStringList items =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    items.sort();
    return items;
}

TEST(TempDirectoryManager, PrivateRootIsPerUserInTheTemporaryFolder) {
    // The effective user id keeps users who share one temporary folder apart: user 501 gets a
    // folder named plumet-501.
    EXPECT_EQ(TempDirectoryManager::privateRootPath(),
              QDir::cleanPath(QDir::tempPath()) + u"/plumet-"_s + QString::number(::geteuid()));
    const TempDirectoryManager manager(u"/some/root"_s);
    EXPECT_EQ(manager.workDirectoryPath(), u"/some/root/plumet"_s);
}

struct LogLine {
    QtMsgType type;
    QString category;
    QString text;
};
// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
// The test clears it before installing the handler.
QList<LogLine> g_lines;
void collectLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_lines.append({type, QString::fromUtf8(context.category), text});
}

TEST(TempDirectoryManager, CreatingTheWorkFolderIsAnInfoLine) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"plumet-test"_s));
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLines);
    const bool made = manager.ensureWorkDirectory();
    manager.ensureWorkDirectory();  // already there: no second line
    // The handler applies to the whole process, so the old one goes back before the first
    // assertion. An ASSERT that returned earlier would leave collectLines installed for the tests
    // that follow.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(made);
    // Other messages may be logged as well, so only lines with the expected text are counted;
    // exactly one shows that the second call stayed silent.
    QList<LogLine> created;
    for (const LogLine& line : g_lines)
        if (line.text.startsWith(u"Created work directory at: "_s)) created.append(line);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.front().type, QtInfoMsg);
    EXPECT_EQ(created.front().category, u"plumet.TempDirectoryManager"_s);
}

TEST(TempDirectoryManager, CreatesBothFoldersPrivate) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"plumet-test"_s));
    ASSERT_TRUE(manager.ensureWorkDirectory());
    EXPECT_EQ(modeOf(manager.rootPath()), 0700u);
    EXPECT_EQ(modeOf(manager.workDirectoryPath()), 0700u);
    // Again: nothing to do, still fine.
    EXPECT_TRUE(manager.ensureWorkDirectory());

    // Deleted while running: the next use makes it again.
    ASSERT_TRUE(QDir(manager.workDirectoryPath()).removeRecursively());
    // Asking for a path is enough to bring the deleted folder back; the caller need not call
    // ensureWorkDirectory() again.
    const QString name = manager.temporaryFilePath(u"svg"_s);
    EXPECT_TRUE(QFileInfo(manager.workDirectoryPath()).isDir());
    EXPECT_TRUE(name.startsWith(manager.workDirectoryPath() + u'/'));
    EXPECT_TRUE(name.endsWith(u".svg"_s));
}

// Ways in which an existing root can fail to be a private folder of the current user. Each value
// becomes one run of the test below.
enum class Unsafe { symbolicLink, openPermissions, otherOwner, notAFolder };

class UnsafeRoot : public ::testing::TestWithParam<Unsafe> {};

TEST_P(UnsafeRoot, IsRefusedAndNothingIsWritten) {
    QTemporaryDir base;
    const QString root = base.filePath(u"root"_s);
    // The link's target is itself a private folder with mode 0700, so in that case the refusal has
    // to come from the link. It must still be empty at the end.
    const QString elsewhere = base.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    switch (GetParam()) {
        case Unsafe::symbolicLink:
            ASSERT_TRUE(QFile::link(elsewhere, root));
            break;
        case Unsafe::openPermissions:
            // The mode is set by chmod after mkdir, since the umask could strip bits from a mode
            // given at creation.
            ASSERT_TRUE(QDir().mkdir(root));
            ::chmod(QFile::encodeName(root).constData(), 0777);
            break;
        case Unsafe::otherOwner:
            if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
            ASSERT_TRUE(QDir().mkdir(root));
            ::chmod(QFile::encodeName(root).constData(), 0700);
            // Mode 0700 leaves the owner as the only thing wrong. Root can write here whoever owns
            // the folder, so a failed write would not reveal the problem; the owner has to be
            // compared.
            ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
            break;
        case Unsafe::notAFolder:
            touch(root);
            break;
    }
    const TempDirectoryManager manager(root);
    QString problem;
    // The static check, ensureWorkDirectory(), createRunFile() and the sweep are each called on
    // the bad root, because a caller may start with any of them. The two that take a text pointer
    // must also fill it in.
    EXPECT_FALSE(TempDirectoryManager::ensurePrivateFolder(root, nullptr, &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(manager.ensureWorkDirectory());
    QString error;
    EXPECT_FALSE(manager.createRunFile(u"png"_s, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(itemsIn(elsewhere).isEmpty());
    EXPECT_EQ(manager.cleanupStaleFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeRoot,
                         ::testing::Values(Unsafe::symbolicLink, Unsafe::openPermissions, Unsafe::otherOwner,
                                           Unsafe::notAFolder),
                         [](const auto& info) {
                             // These names become part of the test names, where GoogleTest allows
                             // only letters, digits and underscores.
                             switch (info.param) {
                                 case Unsafe::symbolicLink:
                                     return "symbolicLink";
                                 case Unsafe::openPermissions:
                                     return "openPermissions";
                                 case Unsafe::otherOwner:
                                     return "otherOwner";
                                 case Unsafe::notAFolder:
                                     return "notAFolder";
                             }
                             return "unknown";
                         });

TEST(TempDirectoryManager, RunFilesAreCreatedExclusivelyAndPrivately) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"root"_s));
    const std::optional<QString> png = manager.createRunFile(u"png"_s);
    const std::optional<QString> svg = manager.createRunFile(u"svg"_s);
    ASSERT_TRUE(png && svg);
    EXPECT_NE(*png, *svg);
    EXPECT_EQ(modeOf(*png), 0600u);
    EXPECT_TRUE(png->endsWith(u".png"_s));
    TempDirectoryManager::removeItem(*png);
    TempDirectoryManager::removeItem(*svg);
    // An empty optional is accepted, so the result of a failed createRunFile() can be passed on
    // without a check.
    TempDirectoryManager::removeItem(std::nullopt);
    TempDirectoryManager::removeItem(*png);  // gone already: no error
    EXPECT_TRUE(itemsIn(manager.workDirectoryPath()).isEmpty());
}

TEST(TempDirectoryManager, HoldsNoRunFilesAfterToolRuns) {
    QTemporaryDir base;
    ToolScripts scripts;
    // Both scripts write to their fourth argument, which must be the output path that
    // runTracerTool passes; the check that svg exists depends on it.
    const QString writes = scripts.write(u"writes"_s, "echo '<svg/>' > \"$4\"");
    // Leaves cut-off output behind and exits with 2, to cover the files of a failed run.
    const QString fails = scripts.write(u"fails"_s, "echo '<svg' > \"$4\"; exit 2");
    const TempDirectoryManager manager(base.filePath(u"root"_s));
    for (const QString& tool : {writes, fails}) {
        const std::optional<QString> png = manager.createRunFile(u"png"_s);
        const QString svg = manager.temporaryFilePath(u"svg"_s);
        ASSERT_TRUE(png);
        try {
            runWithTimeLimit(u"shapewell"_s, 120.0, CancelToken(),
                             [&](SubprocessHandle& handle) { runTracerTool(handle, tool, *png, svg, {}); });
        } catch (const PipelineError&) {
        }
        // The output exists after the failing tool too, so the caller has to remove both files
        // whatever the outcome.
        EXPECT_TRUE(QFile::exists(svg));
        TempDirectoryManager::removeItem(*png);
        TempDirectoryManager::removeItem(svg);
    }
    EXPECT_TRUE(itemsIn(manager.workDirectoryPath()).isEmpty());
}

TEST(TempDirectoryManager, SweepRemovesOnlyItemsOlderThanADay) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"root"_s));
    ASSERT_TRUE(manager.ensureWorkDirectory());
    const QString work = manager.workDirectoryPath();
    // A fixed time makes the ages independent of the clock. The limit is 86'400 seconds and is
    // exclusive: a file of exactly that age stays, one of 86'401 seconds goes.
    const qint64 now = 1'800'000'000;

    touch(work + u"/exactly-a-day.png"_s);
    setModified(work + u"/exactly-a-day.png"_s, now - 86'400);
    touch(work + u"/a-second-older.png"_s);
    setModified(work + u"/a-second-older.png"_s, now - 86'401);
    touch(work + u"/.hidden-old.svg"_s);
    setModified(work + u"/.hidden-old.svg"_s, now - 200'000);
    touch(work + u"/fresh.svg"_s);
    setModified(work + u"/fresh.svg"_s, now - 10);
    ASSERT_TRUE(QDir(work).mkpath(u"old-folder/inner"_s));
    touch(work + u"/old-folder/inner/file"_s);
    // Dated after its contents are made, because adding an entry renews a folder's modification
    // time. The file inside is new, so the folder's own age decides and its contents go with it.
    setModified(work + u"/old-folder"_s, now - 90'000);
    // A link is removed as a link; what it points at stays.
    const QString outside = base.filePath(u"outside.txt"_s);
    touch(outside);
    ASSERT_TRUE(QFile::link(outside, work + u"/old-link"_s));
    setModified(work + u"/old-link"_s, now - 90'000);

    // The four are a-second-older.png, .hidden-old.svg, old-folder, which counts once despite its
    // contents, and old-link.
    EXPECT_EQ(manager.cleanupStaleFiles(QDateTime::fromSecsSinceEpoch(now, Qt::UTC)), 4);
    EXPECT_EQ(itemsIn(work), (QStringList{u"exactly-a-day.png"_s, u"fresh.svg"_s}));
    EXPECT_TRUE(QFile::exists(outside));

    // Only fresh items: nothing to do.
    EXPECT_EQ(manager.cleanupStaleFiles(QDateTime::fromSecsSinceEpoch(now, Qt::UTC)), 0);
}

TEST(TempDirectoryManager, BackgroundSweepFinishesOnItsOwn) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"root"_s));
    ASSERT_TRUE(manager.ensureWorkDirectory());
    const QString stale = manager.workDirectoryPath() + u"/stale.png"_s;
    touch(stale);
    // startStaleSweep() is given no time, so the file is dated against the real clock, 13'600
    // seconds past the one-day limit.
    setModified(stale, QDateTime::currentSecsSinceEpoch() - 100'000);
    QFuture<int> sweep = manager.startStaleSweep();
    // result() blocks until the sweep has finished, so the file can be checked right after it.
    EXPECT_EQ(sweep.result(), 1);
    EXPECT_FALSE(QFile::exists(stale));
}

TEST(TempDirectoryManager, MissingWorkFolderSweepsNothing) {
    QTemporaryDir base;
    const TempDirectoryManager manager(base.filePath(u"root"_s));
    // With no root on disk the sweep returns 0 and must not create the folders, unlike the calls
    // that hand out paths.
    EXPECT_EQ(manager.cleanupStaleFiles(), 0);
    EXPECT_FALSE(QFile::exists(manager.rootPath()));
}

}  // namespace
