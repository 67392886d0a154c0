#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "batch/FileError.h"
#include "support/ChildProcess.h"

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString systemText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Installed for the test's length.
struct FaultScope {
    explicit FaultScope(AtomicWriteFault fault) { setAtomicWriteFault(std::move(fault)); }
    ~FaultScope() { setAtomicWriteFault({}); }
};

struct FaultCase {
    const char* title;
    AtomicWriteStep step;
    int error;
};

class AtomicWriteFaults : public testing::TestWithParam<FaultCase> {};

}  // namespace

// A write that stops short or a flush that fails is a failure with the
// system's reason: the old file keeps its bytes and nothing else is left.
TEST_P(AtomicWriteFaults, LeaveTheTargetAsItWasAndNoTemporaryFile) {
    const FaultCase& c = GetParam();
    QTemporaryDir dir;
    const QString existing = dir.filePath(u"kept.svg"_s);
    const QString fresh = dir.filePath(u"new.svg"_s);
    put(existing, "<svg>old</svg>");
    FaultScope fault([step = c.step, error = c.error](AtomicWriteStep at, const QString&) {
        return at == step ? error : 0;
    });
    const QByteArray bytes(64 * 1024, 'n');
    for (const QString& target : {existing, fresh}) {
        SCOPED_TRACE(target.toStdString());
        const std::optional<FileError> failure = writeFileAtomically(target, bytes);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorDescription(), systemText(c.error));
        EXPECT_EQ(failure->domain(), u"POSIX"_s);
        EXPECT_EQ(failure->code(), c.error);
    }
    EXPECT_EQ(readAll(existing), "<svg>old</svg>");
    EXPECT_EQ(entries(dir.path()), QStringList{u"kept.svg"_s});
}

INSTANTIATE_TEST_SUITE_P(Steps, AtomicWriteFaults,
                         testing::Values(FaultCase{"shortWriteFullDisk", AtomicWriteStep::write, ENOSPC},
                                         FaultCase{"shortWriteQuota", AtomicWriteStep::write, EDQUOT},
                                         FaultCase{"failingFlushFullDisk", AtomicWriteStep::sync, ENOSPC},
                                         FaultCase{"failingFlushIO", AtomicWriteStep::sync, EIO},
                                         FaultCase{"failingRename", AtomicWriteStep::claim, EIO}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(AtomicWrite, OutOfSpaceIsKnownInEitherForm) {
    EXPECT_TRUE(FileError::fromErrno(ENOSPC, u"/x"_s).isOutOfSpace());
    EXPECT_TRUE(FileError::fromErrno(EDQUOT, u"/x"_s).isOutOfSpace());
    EXPECT_FALSE(FileError::fromErrno(EACCES, u"/x"_s).isOutOfSpace());
    // As a Qt file device words it.
    EXPECT_TRUE(FileError(systemText(ENOSPC), u"QFileDevice"_s, int(QFileDevice::WriteError), u"path: /x"_s)
                    .isOutOfSpace());
    EXPECT_FALSE(FileError(u"Unknown error"_s, u"QFileDevice"_s, int(QFileDevice::WriteError), u"path: /x"_s)
                     .isOutOfSpace());
}

// A real file system that fills up: mounted only where the test may (root,
// and a sandbox that allows mounting).
TEST(AtomicWrite, AFullFileSystemKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("plumet-test", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString existing = dir.filePath(u"kept.svg"_s);
    put(existing, "<svg>old</svg>");
    const std::optional<FileError> failure = writeFileAtomically(existing, QByteArray(256 * 1024, 'n'));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isOutOfSpace()) << failure->errorDescription().toStdString();
    EXPECT_EQ(readAll(existing), "<svg>old</svg>");
    EXPECT_EQ(entries(dir.path()), QStringList{u"kept.svg"_s});
    // A file that fits is still written whole.
    EXPECT_FALSE(writeFileAtomically(existing, QByteArray(1024, 'y')));
    EXPECT_EQ(readAll(existing), QByteArray(1024, 'y'));
}

// The temporary file has a short name of its own: every name the file
// system takes can be written, and one it refuses says so.
TEST(AtomicWrite, NamesUpToTheLimitAreWrittenAndLongerOnesSayWhy) {
    QTemporaryDir dir;
    for (const int bytes : {248, 249, 250, 255}) {
        const QString name = QString(bytes - 4, u'a') + u".svg"_s;
        const QString path = dir.filePath(name);
        EXPECT_FALSE(writeFileAtomically(path, "<svg/>")) << bytes;
        EXPECT_EQ(readAll(path), "<svg/>") << bytes;
        // Written again over itself.
        EXPECT_FALSE(writeFileAtomically(path, "<svg>2</svg>")) << bytes;
        EXPECT_EQ(readAll(path), "<svg>2</svg>") << bytes;
    }
    const std::optional<FileError> tooLong =
        writeFileAtomically(dir.filePath(QString(252, u'a') + u".svg"_s), "<svg/>");
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->errorDescription(), systemText(ENAMETOOLONG));
    EXPECT_EQ(entries(dir.path()).size(), 4);
}

TEST(AtomicWrite, AReplacedFileKeepsItsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"private.svg"_s);
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_FALSE(writeFileAtomically(path, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readAll(path), "new");
}

// Saved by root (as under sudo), a user's file stays the user's: owner,
// group and permissions as they were, so its owner can still read it.
TEST(AtomicWrite, AReplacedFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"theirs.svg"_s);
    put(path, "old");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    ASSERT_FALSE(writeFileAtomically(path, "new"));
    struct stat info {};
    ASSERT_EQ(::stat(name.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readAll(path), "new");
}

// While a file's new content is written, nobody but its owner may open it,
// whatever the old file allowed: a private file's content is never open to
// others, not even for a moment. Once whole, it has the old file's mode.
TEST(AtomicWrite, TheNewContentIsOpenToItsOwnerAloneUntilWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shared.svg"_s);
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QList<mode_t> modesWhileWritten;
    FaultScope fault([&](AtomicWriteStep step, const QString&) {
        if (step != AtomicWriteStep::write) return 0;
        for (const QString& name : entries(dir.path())) {
            struct stat info {};
            if (name.startsWith(u'.') &&
                ::stat(QFile::encodeName(dir.filePath(name)).constData(), &info) == 0)
                modesWhileWritten << (info.st_mode & 07777);
        }
        return 0;
    });
    ASSERT_FALSE(writeFileAtomically(path, "new"));
    EXPECT_EQ(modesWhileWritten, QList<mode_t>{0600});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

namespace {

struct OddTargetCase {
    const char* title;
    mode_t kind;  // S_IFDIR or S_IFIFO
    int error;
};

class AtomicWriteOddTargets : public testing::TestWithParam<OddTargetCase> {};

}  // namespace

// A folder or a pipe where the file would go is refused, directly and
// through a link, with the system's text: it stays what it was, and nothing
// is left beside it.
TEST_P(AtomicWriteOddTargets, AreRefusedAndStayAsTheyWere) {
    const OddTargetCase& c = GetParam();
    QTemporaryDir dir;
    const QString odd = dir.filePath(u"odd.svg"_s);
    const QByteArray oddName = QFile::encodeName(odd);
    ASSERT_EQ(c.kind == S_IFDIR ? ::mkdir(oddName.constData(), 0755) : ::mkfifo(oddName.constData(), 0644),
              0);
    ASSERT_TRUE(QFile::link(u"odd.svg"_s, dir.filePath(u"link.svg"_s)));
    for (const QString& path : {odd, dir.filePath(u"link.svg"_s)}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<FileError> failure = writeFileAtomically(path, "<svg/>");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorDescription(), systemText(c.error));
        EXPECT_EQ(failure->code(), c.error);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(oddName.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.kind);
    EXPECT_EQ(entries(dir.path()), (QStringList{u"link.svg"_s, u"odd.svg"_s}));
    if (c.kind == S_IFDIR) {
        EXPECT_TRUE(entries(odd).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicWriteOddTargets,
                         testing::Values(OddTargetCase{"folder", S_IFDIR, EISDIR},
                                         OddTargetCase{"pipe", S_IFIFO, ENOTSUP}),
                         [](const auto& info) { return std::string(info.param.title); });

namespace {

QString linkTarget(const QString& path) {
    return QFile::symLinkTarget(path);
}

bool isLink(const QString& path) {
    return QFileInfo(path).isSymLink();
}

// Files a reader sees under their final names (the temporary ones are hidden).
QStringList visibleFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct LinkCase {
    const char* title;
    QStringList links;  // each names the next; the last names `final`
    bool finalExists;
};

class AtomicWriteLinks : public testing::TestWithParam<LinkCase> {};

}  // namespace

// A link is written through and stays a link; the file it names is created
// when it is not there yet, as Qt's own writer did.
TEST_P(AtomicWriteLinks, AreWrittenThroughAndStay) {
    const LinkCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"real"_s));
    const QString final = dir.filePath(u"real/drawing.svg"_s);
    if (c.finalExists) put(final, "<svg>old</svg>");
    // Relative links, as a user makes them: each is read from its own folder.
    QString points = u"real/drawing.svg"_s;
    for (qsizetype i = c.links.size() - 1; i >= 0; --i) {
        ASSERT_TRUE(QFile::link(points, dir.filePath(c.links[i])));
        points = c.links[i];
    }
    const QString written = dir.filePath(c.links.constFirst());
    ASSERT_FALSE(writeFileAtomically(written, "<svg>new</svg>"));
    for (const QString& link : c.links) EXPECT_TRUE(isLink(dir.filePath(link))) << link.toStdString();
    EXPECT_EQ(linkTarget(dir.filePath(c.links.constLast())), final);
    EXPECT_EQ(readAll(final), "<svg>new</svg>");
    EXPECT_EQ(entries(dir.filePath(u"real"_s)), QStringList{u"drawing.svg"_s});
    QStringList expected = c.links;
    expected << u"real"_s;
    expected.sort();
    EXPECT_EQ(entries(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AtomicWriteLinks,
    testing::Values(LinkCase{"toAFile", {u"link.svg"_s}, true}, LinkCase{"dangling", {u"link.svg"_s}, false},
                    LinkCase{"danglingThroughTwoLinks", {u"outer.svg"_s, u"inner.svg"_s}, false}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(AtomicWrite, ALinkLoopIsAFailureThatWritesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(u"b.svg"_s, dir.filePath(u"a.svg"_s)));
    ASSERT_TRUE(QFile::link(u"a.svg"_s, dir.filePath(u"b.svg"_s)));
    const std::optional<FileError> failure = writeFileAtomically(dir.filePath(u"a.svg"_s), "<svg/>");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), ELOOP);
    EXPECT_EQ(entries(dir.path()), (QStringList{u"a.svg"_s, u"b.svg"_s}));
    EXPECT_TRUE(isLink(dir.filePath(u"a.svg"_s)));
}

// A file nobody may write (no write permission at all) is the user's
// protected file: refused for anyone, root included, directly or through a
// link, with the system's text; it keeps its bytes and nothing is left.
TEST(AtomicWrite, AFileNobodyMayWriteIsRefused) {
    QTemporaryDir dir;
    const QString kept = dir.filePath(u"kept.svg"_s);
    put(kept, "<svg>mine</svg>");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0444), 0);
    ASSERT_TRUE(QFile::link(u"kept.svg"_s, dir.filePath(u"link.svg"_s)));
    for (const QString& path : {kept, dir.filePath(u"link.svg"_s)}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<FileError> failure = writeFileAtomically(path, "<svg>new</svg>");
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorDescription(), systemText(EACCES));
        EXPECT_EQ(failure->code(), EACCES);
    }
    EXPECT_EQ(readAll(kept), "<svg>mine</svg>");
    EXPECT_TRUE(isLink(dir.filePath(u"link.svg"_s)));
    EXPECT_EQ(entries(dir.path()), (QStringList{u"kept.svg"_s, u"link.svg"_s}));
    // Made writable again, it is written as any other.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    EXPECT_FALSE(writeFileAtomically(kept, "<svg>new</svg>"));
    EXPECT_EQ(readAll(kept), "<svg>new</svg>");
}

// Run by the test below in a process of its own, as an unprivileged user: a
// file of root's that only root may write is refused, directly and through
// a link, while the folder (open to all) takes a new file.
TEST(AtomicWrite, DISABLED_WritesAsAnUnprivilegedUser) {
    const QString folder = qEnvironmentVariable("PLUMET_TEST_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_EQ(::setgroups(0, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::setgid(65534), 0) << std::strerror(errno);
    ASSERT_EQ(::setuid(65534), 0) << std::strerror(errno);
    ASSERT_NE(::geteuid(), 0u);
    for (const char16_t* name : {u"roots.svg", u"link.svg"}) {
        const std::optional<FileError> failure =
            writeFileAtomically(folder + u'/' + QString::fromUtf16(name), "<svg>theirs</svg>");
        ASSERT_TRUE(failure) << QString::fromUtf16(name).toStdString();
        EXPECT_EQ(failure->errorDescription(), systemText(EACCES));
    }
    EXPECT_FALSE(writeFileAtomically(folder + u"/new.svg"_s, "<svg>theirs</svg>"));
}

TEST(AtomicWrite, AFileTheUserMayNotWriteIsRefusedAndKeepsItsBytes) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a write as another user needs root";
    QTemporaryDir dir;
    const QString roots = dir.filePath(u"roots.svg"_s);
    put(roots, "<svg>root's</svg>");
    ASSERT_EQ(::chmod(QFile::encodeName(roots).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(u"roots.svg"_s, dir.filePath(u"link.svg"_s)));
    // The folder is open to everyone, so only the file's own permission can refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    for (QString above = QFileInfo(dir.path()).path(); above != u"/"_s; above = QFileInfo(above).path()) {
        struct stat info {};
        if (::stat(QFile::encodeName(above).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            GTEST_SKIP() << above.toStdString() << " is closed to other users";
    }
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "AtomicWrite.DISABLED_WritesAsAnUnprivilegedUser", {{"PLUMET_TEST_FOLDER", dir.path()}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readAll(roots), "<svg>root's</svg>");
    EXPECT_TRUE(isLink(dir.filePath(u"link.svg"_s)));
    EXPECT_EQ(readAll(dir.filePath(u"new.svg"_s)), "<svg>theirs</svg>");
    EXPECT_EQ(entries(dir.path()), (QStringList{u"link.svg"_s, u"new.svg"_s, u"roots.svg"_s}));
}

// A new file takes its name only once it is whole, never one another save
// took meanwhile: the save that claims first keeps the name, the other
// takes the next. No reader ever sees an empty or cut file.
TEST(AtomicWrite, ANewFileTakesAFreeNameOnlyWhenWhole) {
    QTemporaryDir dir;
    const QString first = dir.filePath(u"photo.svg"_s);
    int number = 0;
    const auto next = [&] { return dir.filePath(u"photo (%1).svg"_s.arg(++number)); };
    const QByteArray mine(64 * 1024, 'm'), theirs(32 * 1024, 't');
    QStringList seenCut;
    bool otherRan = false;
    std::variant<QString, FileError> other = QString();
    FaultScope fault([&](AtomicWriteStep, const QString&) {
        for (const QString& name : visibleFiles(dir.path())) {
            const qint64 size = QFileInfo(dir.filePath(name)).size();
            if (size != mine.size() && size != theirs.size()) seenCut << name;
        }
        if (!otherRan) {
            // Another save of the same name runs while this one is written.
            otherRan = true;
            other = writeNewFileAtomically(first, theirs, next);
        }
        return 0;
    });
    const std::variant<QString, FileError> written = writeNewFileAtomically(first, mine, next);
    ASSERT_TRUE(std::holds_alternative<QString>(other));
    ASSERT_TRUE(std::holds_alternative<QString>(written));
    EXPECT_EQ(std::get<QString>(other), first);
    EXPECT_EQ(std::get<QString>(written), dir.filePath(u"photo (1).svg"_s));
    EXPECT_EQ(readAll(first), theirs);
    EXPECT_EQ(readAll(dir.filePath(u"photo (1).svg"_s)), mine);
    EXPECT_TRUE(seenCut.isEmpty()) << seenCut.join(u", "_s).toStdString();
    EXPECT_EQ(entries(dir.path()), (QStringList{u"photo (1).svg"_s, u"photo.svg"_s}));
}

namespace {

struct ClaimCase {
    const char* title;
    int renameError;  // the rename that never replaces fails with it
    int linkError;    // the second link fails with it
    bool written;
};

class AtomicWriteClaims : public testing::TestWithParam<ClaimCase> {};

}  // namespace

// Where the file system cannot rename without replacing, a second link takes
// the name, and where it has no links either, the name is held only for the
// moment of the rename. Either way a taken name is never replaced, and a
// failure leaves nothing under the name nor a temporary file.
TEST_P(AtomicWriteClaims, TakeAFreeNameOrFailLeavingNothing) {
    const ClaimCase& c = GetParam();
    QTemporaryDir dir;
    const QString taken = dir.filePath(u"photo.svg"_s);
    put(taken, "<svg>theirs</svg>");
    FaultScope fault([&c](AtomicWriteStep step, const QString&) {
        return step == AtomicWriteStep::claim  ? c.renameError
               : step == AtomicWriteStep::link ? c.linkError
                                               : 0;
    });
    const auto next = [&] { return dir.filePath(u"photo (1).svg"_s); };
    const std::variant<QString, FileError> result = writeNewFileAtomically(taken, "<svg>mine</svg>", next);
    EXPECT_EQ(readAll(taken), "<svg>theirs</svg>");
    if (c.written) {
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << std::get<FileError>(result).code();
        EXPECT_EQ(std::get<QString>(result), next());
        EXPECT_EQ(readAll(next()), "<svg>mine</svg>");
        EXPECT_EQ(entries(dir.path()), (QStringList{u"photo (1).svg"_s, u"photo.svg"_s}));
    } else {
        ASSERT_TRUE(std::holds_alternative<FileError>(result));
        EXPECT_EQ(std::get<FileError>(result).code(), c.renameError == EIO ? EIO : c.linkError);
        EXPECT_EQ(entries(dir.path()), QStringList{u"photo.svg"_s});
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AtomicWriteClaims,
                         testing::Values(ClaimCase{"renameWithoutReplacing", 0, 0, true},
                                         ClaimCase{"secondLink", EINVAL, 0, true},
                                         ClaimCase{"noRenameFlagOnThisKernel", ENOSYS, 0, true},
                                         ClaimCase{"heldForTheRename", EINVAL, EPERM, true},
                                         ClaimCase{"renameFails", EIO, 0, false},
                                         ClaimCase{"linkFails", EINVAL, EIO, false}),
                         [](const auto& info) { return std::string(info.param.title); });
