/*
 * Keeps a per-user folder for temporary files, hands out names or new files in it and deletes
 * items left there for over a day. Nearly everything rests on lstat checks of the root and the
 * work folder inside it: both must be real folders of the effective user, closed to others.
 * shared() prepares the folders and then starts the sweep on a background thread; the sweep
 * repeats the work folder's check itself before it deletes anything.
 */
#include "trace/tools/TempDirectoryManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>

#include "shell/Log.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 staleAfterSeconds = 86'400;

// strerrordesc_np returns null for a number it does not know, so the number itself is shown then.
QString errorText(int code) {
    const char* text = strerrordesc_np(code);
    return text ? QString::fromUtf8(text) : u"error "_s + QString::number(code);
}

// One thread makes sweeps run one after another. The pool is never deleted, because its destructor
// would wait for a running sweep at exit.
QThreadPool& sweepPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

// Safe when lstat sees a folder (not a link) of ours that nobody else may enter.
bool isPrivateFolder(const struct stat& info, QString* problem) {
    // The first failing test gives the reason. Mode 0750 fails on the group bits (0750 & 0077 is
    // 0050), and 0600 fails because the owner cannot enter the folder.
    QString reason;
    if (S_ISLNK(info.st_mode))
        reason = u"it is a symbolic link"_s;
    else if (!S_ISDIR(info.st_mode))
        reason = u"it is not a folder"_s;
    else if (info.st_uid != ::geteuid())
        reason = u"it belongs to another user"_s;
    else if ((info.st_mode & 0077) != 0)
        reason = u"it is open to other users"_s;
    else if ((info.st_mode & 0700) != 0700)
        reason = u"it is not usable by its owner"_s;
    if (reason.isEmpty()) return true;
    if (problem) *problem = reason;
    return false;
}

}  // namespace

// The static's initialiser runs once even when several threads call first, so there is one sweep
// per process from here.
TempDirectoryManager& TempDirectoryManager::shared() {
    static TempDirectoryManager* instance = [] {
        auto* manager = new TempDirectoryManager(privateRootPath());
        manager->ensureWorkDirectory();
        manager->startStaleSweep();
        return manager;
    }();
    return *instance;
}

TempDirectoryManager::TempDirectoryManager(const QString& root)
    : m_root(QDir::cleanPath(root)), m_workDirectory(m_root + u"/plumet"_s) {}

// The effective user id keeps users apart in a shared /tmp: user 1000 gets "/tmp/plumet-1000"
// there. isPrivateFolder() compares owners with the same id.
QString TempDirectoryManager::privateRootPath() {
    // QDir::tempPath() is $TMPDIR, or /tmp when that is unset.
    return QDir::cleanPath(QDir::tempPath()) + u"/plumet-"_s + QString::number(::geteuid());
}

// Looks, creates if nothing is there, then looks again. An existing folder is only judged; its
// mode and owner are never changed.
bool TempDirectoryManager::ensurePrivateFolder(const QString& path, bool* created, QString* problem) {
    if (created) *created = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        // Only "nothing there" leads to creation; another error, such as a denied search of the
        // parent, ends the attempt.
        if (errno != ENOENT) {
            if (problem) *problem = errorText(errno);
            return false;
        }
        const QString parent = QFileInfo(path).path();
        // mkdir makes a single level, so missing parents have to come first.
        if (!QFileInfo::exists(parent)) QDir().mkpath(parent);
        if (::mkdir(name.constData(), 0700) == 0) {
            // EEXIST below is no failure: another thread or process got there in between, and the
            // second lstat judges what it made. `created` then stays false.
            if (created) *created = true;
        } else if (errno != EEXIST) {
            if (problem) *problem = errorText(errno);
            return false;
        }
        if (::lstat(name.constData(), &info) != 0) {
            if (problem) *problem = errorText(errno);
            return false;
        }
    }
    return isPrivateFolder(info, problem);
}

bool TempDirectoryManager::ensureWorkDirectory() const {
    // The root comes first because the work folder lies inside it; if the root is refused, nothing
    // is created under it.
    for (const QString& folder : {m_root, m_workDirectory}) {
        bool created = false;
        QString problem;
        if (!ensurePrivateFolder(folder, &created, &problem)) {
            qCCritical(Log::tempDirectoryManager()).noquote()
                << "Failed to create work directory:" << problem;
            qCDebug(Log::tempDirectoryManager()).noquote() << "Unusable folder:" << folder;
            return false;
        }
        // An info line; the path itself shows only where private values do.
        if (created && folder == m_workDirectory)
            qCInfo(Log::tempDirectoryManager()).noquote()
                << "Created work directory at:" << Log::privateText(folder);
    }
    return true;
}

// Only composes a name. Unlike createRunFile(), it puts no file there, so the caller has to create
// it.
QString TempDirectoryManager::temporaryFilePath(const QString& extension) const {
    ensureWorkDirectory();
    return m_workDirectory + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' +
           extension;
}

std::optional<QString> TempDirectoryManager::createRunFile(const QString& extension, QString* error) const {
    if (!ensureWorkDirectory()) {
        if (error) *error = u"The work folder cannot be used"_s;
        return std::nullopt;
    }
    const QString path = m_workDirectory + u'/' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
    // O_EXCL makes the call fail if the name already exists, a link included, so the file is sure
    // to be new. O_CLOEXEC keeps the descriptor out of tools started by other threads before the
    // close.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = errorText(errno);
        return std::nullopt;
    }
    ::close(fd);
    // The empty file stays behind to hold the name; whoever receives the path has to remove it, or
    // a later sweep will.
    return path;
}

void TempDirectoryManager::removeItem(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) return;
    const QByteArray name = QFile::encodeName(*path);
    struct stat info {};
    // lstat does not follow links, so a link to a folder is unlinked itself and its target is left
    // alone. An item already gone is simply ignored.
    if (::lstat(name.constData(), &info) != 0) return;
    if (S_ISDIR(info.st_mode))
        QDir(*path).removeRecursively();
    else
        ::unlink(name.constData());
}

int TempDirectoryManager::cleanupStaleFiles(const QDateTime& now) const {
    struct stat folderInfo {};
    if (::lstat(QFile::encodeName(m_workDirectory).constData(), &folderInfo) != 0) return 0;
    // The check is made afresh because this may run long after the folder was prepared, and a
    // refusal leaves the contents untouched.
    if (!isPrivateFolder(folderInfo, nullptr)) return 0;

    // Hidden and System bring in dot files, broken links and special files, which a plain listing
    // would leave behind.
    const QStringList names =
        QDir(m_workDirectory)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Nanoseconds since the epoch, compared exactly: an item exactly a day
    // old is kept.
    const qint64 cutoff = (qint64(now.toMSecsSinceEpoch()) - staleAfterSeconds * 1000) * 1'000'000;
    int count = 0;
    for (const QString& name : names) {
        const QString path = m_workDirectory + u'/' + name;
        struct stat info {};
        // An item may vanish between the listing and this call; it is skipped and not counted.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) continue;
        // For a folder this is its own time, which changes when entries are added or removed, not
        // when a file inside is rewritten.
        const qint64 modified = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        if (modified >= cutoff) continue;
        removeItem(path);
        ++count;
    }
    if (count > 0)
        qCInfo(Log::tempDirectoryManager()).noquote()
            << u"Cleaned up %1 stale temporary file(s)"_s.arg(count);
    return count;
}

QFuture<int> TempDirectoryManager::startStaleSweep() const {
    // The task works on its own copy of the manager, so this object may be gone before the sweep
    // ends.
    return QtConcurrent::run(&sweepPool(), [manager = *this] { return manager.cleanupStaleFiles(); });
}
