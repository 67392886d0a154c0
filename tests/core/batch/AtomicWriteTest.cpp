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
                                         FaultCase{"failingFlushIO", AtomicWriteStep::sync, EIO}),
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
