/*
 * Supplies the Linux answers and file operations behind InstallPlatform. The constructor settles
 * the locations in m_roots, from given values or from the system, and later calls only read them.
 * userFolders and moveToTrash build on those locations, while the other file calls act on the
 * paths handed to them, through Qt or POSIX. Operations that take an error pointer return false on
 * failure and accept null from a caller that doesn't want the text.
 */
#include "shell/LinuxInstallPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "shell/Resources.h"

namespace {

// Extended attribute in which browsers and download tools record the address a file came from.
const char* const originMark = "user.xdg.origin.url";
// A copy that has not answered by then is taken as not starting.
constexpr int versionTimeoutMs = 15000;

QString environmentFolder(const char* name, const QString& fallback) {
    // A relative value counts as unset: XDG_DATA_HOME=data yields the fallback, while /srv//data/
    // becomes /srv/data.
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? fallback : QDir::cleanPath(value);
}

// Copies one file or folder tree, keeping permissions.
bool copyTree(const QString& from, const QString& to, QString* error) {
    const QFileInfo info(from);
    // Links are tested before folders because isDir() follows them: a link to a folder would
    // otherwise be copied as a whole tree, and one pointing to its own parent would recurse.
    if (info.isSymLink()) {
        if (QFile::link(info.symLinkTarget(), to)) return true;
        if (error) *error = QStringLiteral("Couldn't copy the link %1").arg(from);
        return false;
    }
    if (info.isDir()) {
        if (!QDir().mkpath(to)) {
            if (error) *error = QStringLiteral("Couldn't create %1").arg(to);
            return false;
        }
        QFile::setPermissions(to, info.permissions());
        const QDir dir(from);
        // Hidden and System are asked for because QDir otherwise leaves out dot files and broken
        // links. The first failure below ends the whole copy.
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!copyTree(dir.filePath(name), to + u'/' + name, error)) return false;
        return true;
    }
    QFile source(from);
    // QFile::copy refuses to overwrite, so an existing file at the destination is an error.
    if (!source.copy(to)) {
        if (error) *error = source.errorString();
        return false;
    }
    QFile::setPermissions(to, info.permissions());
    return true;
}

}  // namespace

LinuxInstallPlatform::LinuxInstallPlatform(Roots roots) : m_roots(std::move(roots)) {
    if (m_roots.program.isEmpty())
        m_roots.program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Home is settled before the folders that fall back to a path under it, and systemApplications
    // before applications, which includes it.
    if (m_roots.home.isEmpty()) m_roots.home = QDir::homePath();
    if (m_roots.downloads.isEmpty()) {
        m_roots.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (m_roots.downloads.isEmpty()) m_roots.downloads = m_roots.home + QStringLiteral("/Downloads");
    }
    if (m_roots.temporary.isEmpty())
        m_roots.temporary = {environmentFolder("TMPDIR", QStringLiteral("/tmp")), QStringLiteral("/tmp"),
                             QStringLiteral("/var/tmp")};
    if (m_roots.dataHome.isEmpty())
        m_roots.dataHome = environmentFolder("XDG_DATA_HOME", m_roots.home + QStringLiteral("/.local/share"));
    if (m_roots.configHome.isEmpty())
        m_roots.configHome = environmentFolder("XDG_CONFIG_HOME", m_roots.home + QStringLiteral("/.config"));
    // environment() dereferences this optional, so it must hold a value from here on; buildTreeRun
    // and sandboxed may stay unset and are then worked out when asked.
    if (!m_roots.environment) m_roots.environment = QProcessEnvironment::systemEnvironment();
    if (m_roots.systemApplications.isEmpty()) m_roots.systemApplications = QStringLiteral("/opt");
    if (m_roots.applications.isEmpty())
        m_roots.applications = {m_roots.home + QStringLiteral("/Applications"),
                                m_roots.home + QStringLiteral("/.local"), m_roots.systemApplications,
                                QStringLiteral("/usr")};
}

QStringList LinuxInstallPlatform::parseUserDirs(const QByteArray& contents, const QString& home) {
    // Captures everything after the opening quote; the closing one is left to the loop below,
    // which understands escapes.
    static const QRegularExpression line(
        QStringLiteral(R"(^[ \t]*XDG_[A-Za-z0-9_]+?_DIR[ \t]*=[ \t]*"(.*)$)"));
    QStringList folders;
    for (const QByteArray& raw : contents.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (!match.hasMatch()) continue;
        QString value = match.captured(1);
        QString folder;
        if (value.startsWith(QStringLiteral("$HOME/"))) {
            folder = home + u'/';
            value = value.mid(6);
        } else if (!value.startsWith(u'/')) {
            continue;
        }
        // Ends at the first unescaped quote and takes the character after a backslash literally:
        // with home /home/u, $HOME/a\"b" gives /home/u/a"b.
        for (qsizetype i = 0; i < value.size() && value[i] != u'"'; ++i) {
            if (value[i] == u'\\' && i + 1 < value.size()) ++i;
            folder += value[i];
        }
        folders.append(QDir::cleanPath(folder));
    }
    return folders;
}

QStringList LinuxInstallPlatform::userFolders() const {
    QStringList folders;
    for (const char* name :
         {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
        folders.append(m_roots.home + u'/' + QString::fromLatin1(name));
    // A file that can't be opened leaves just the names above; at most 1 MiB is read. Folders
    // listed twice are kept once, at their first place.
    QFile names(m_roots.configHome + QStringLiteral("/user-dirs.dirs"));
    if (names.open(QIODevice::ReadOnly)) folders += parseUserDirs(names.read(1 << 20), m_roots.home);
    folders.removeDuplicates();
    return folders;
}

// Resources::dataFolder tries folder() first, so a data folder without an installed one can only
// be the source data of a build-tree executable.
bool LinuxInstallPlatform::isBuildTreeRun() const {
    if (m_roots.buildTreeRun) return *m_roots.buildTreeRun;
    // Installed runs have a resources folder beside the program.
    return Resources::folder().isEmpty() && !Resources::dataFolder().isEmpty();
}

bool LinuxInstallPlatform::isSandboxed() const {
    if (m_roots.sandboxed) return *m_roots.sandboxed;
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

QString LinuxInstallPlatform::resolved(const QString& path) const {
    // canonicalFilePath is empty when the path doesn't exist, so a path yet to be created is only
    // tidied as text, with its links unresolved.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

bool LinuxInstallPlatform::exists(const QString& path) const {
    // lstat looks at the link itself, so a dangling link still counts as existing.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool LinuxInstallPlatform::isWritable(const QString& path) const {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool LinuxInstallPlatform::isReadOnlyVolume(const QString& path) const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return false;
    return (info.f_flag & ST_RDONLY) != 0;
}

bool LinuxInstallPlatform::hasOriginMark(const QString& path) const {
    // Size 0 asks only for the length of the value, so no buffer is needed; an empty value gives 0
    // and still counts as a mark.
    return ::getxattr(QFile::encodeName(path).constData(), originMark, nullptr, 0) >= 0;
}

int LinuxInstallPlatform::removeOriginMark(const QString& path) {
    return ::removexattr(QFile::encodeName(path).constData(), originMark) == 0 ? 0 : errno;
}

std::optional<std::pair<quint64, quint64>> LinuxInstallPlatform::identity(const QString& path) const {
    // stat follows links, so two routes to one file give equal pairs. The device belongs to the
    // pair because inode numbers repeat across file systems.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return std::make_pair(static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino));
}

bool LinuxInstallPlatform::createDirectory(const QString& path, QString* error) {
    if (QDir().mkpath(path)) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool LinuxInstallPlatform::copyItems(const QString& source, const QString& target,
                                     const QStringList& relativePaths, QString* error) {
    for (const QString& relative : relativePaths) {
        // An entry may lie several levels deep, such as lib/a/b.so, so its parent is made first. A
        // failure leaves the entries copied before it in place.
        const QString to = target + u'/' + relative;
        if (!QDir().mkpath(QFileInfo(to).path())) {
            if (error) *error = QStringLiteral("Couldn't create %1").arg(QFileInfo(to).path());
            return false;
        }
        if (!copyTree(source + u'/' + relative, to, error)) return false;
    }
    return true;
}

bool LinuxInstallPlatform::moveToTrash(const QString& path, QString* error) {
    // The user's own trash ($XDG_DATA_HOME/Trash, freedesktop layout), and
    // nothing else: an item that cannot be renamed into it stays in place.
    const QString trash = m_roots.dataHome + QStringLiteral("/Trash");
    const QString files = trash + QStringLiteral("/files");
    const QString info = trash + QStringLiteral("/info");
    if (!QDir().mkpath(files) || !QDir().mkpath(info)) {
        if (error) *error = QStringLiteral("Couldn't create the trash at %1").arg(trash);
        return false;
    }
    QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString name = QFileInfo(path).fileName();
    for (int number = 1; number < 10000; ++number) {
        const QString entry = number == 1 ? name : QStringLiteral("%1.%2").arg(name).arg(number);
        // The info file is claimed first: it reserves the name.
        const QByteArray infoPath = QFile::encodeName(info + u'/' + entry + QStringLiteral(".trashinfo"));
        // O_EXCL makes check and creation one step: of two processes trashing the same name one
        // gets EEXIST and moves on to name.2, name.3 and so forth.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Percent-encoding keeps slashes but turns a newline into %0A, so a file name can't break
        // the line format. Nineteen characters hold the local date and time down to the second.
        const QByteArray text =
            "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") +
            "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + "\n";
        const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
        ::close(fd);
        // The rename is tried only after a full write, so an item doesn't reach the trash without
        // its record. An item on another file system fails here, as rename can't cross between
        // them.
        if (written && ::rename(QFile::encodeName(path).constData(),
                                QFile::encodeName(files + u'/' + entry).constData()) == 0)
            return true;
        // Saved first, since unlink may overwrite errno. Removing the info file frees the claimed
        // name.
        const int failure = errno;
        ::unlink(infoPath.constData());
        if (error)
            *error = written ? QString::fromLocal8Bit(std::strerror(failure))
                             : QStringLiteral("Couldn't write to the trash");
        return false;
    }
    if (error) *error = QStringLiteral("The trash holds too many items named %1").arg(name);
    return false;
}

bool LinuxInstallPlatform::removeRecursively(const QString& path) {
    return QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}

bool LinuxInstallPlatform::holdsOnly(const QString& folder,
                                     const std::function<bool(const QString&)>& accepts) const {
    const QFileInfo root(folder);
    // Checked before the walk, because an unreadable folder yields no entries and would pass as an
    // empty one does.
    if (!root.isDir() || !root.isReadable() || !root.isExecutable()) return false;
    const QDir base(folder);
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry = walk.nextFileInfo();
        // Links to folders go to accepts like files, since the iterator doesn't enter them. Real
        // folders don't, so an empty one passes without being asked about.
        if (entry.isDir() && !entry.isSymLink()) {
            // What cannot be listed cannot be vouched for.
            if (!entry.isReadable() || !entry.isExecutable()) return false;
            continue;
        }
        if (!accepts(base.relativeFilePath(entry.filePath()))) return false;
    }
    return true;
}

// Lists paths relative to the folder, in no set order. Unlike holdsOnly it gives no sign of a
// subfolder it can't read, whose contents are just absent.
QStringList LinuxInstallPlatform::filesBelow(const QString& folder) const {
    QStringList files;
    if (!QFileInfo(folder).isDir()) return files;
    const QDir base(folder);
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry = walk.nextFileInfo();
        if (entry.isDir() && !entry.isSymLink()) continue;
        files.append(base.relativeFilePath(entry.filePath()));
    }
    return files;
}

bool LinuxInstallPlatform::removeEmptyFolder(const QString& path) {
    // rmdir itself refuses a folder with contents, so no separate check is needed that could be
    // outdated by the time of removal.
    return ::rmdir(QFile::encodeName(path).constData()) == 0;
}

bool LinuxInstallPlatform::writeFile(const QString& path, const QByteArray& contents, QString* error) {
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit renames over the target, so a failed write
    // leaves the old contents. A parent folder that couldn't be made shows up as a failing open.
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    if (error) *error = file.errorString();
    return false;
}

bool LinuxInstallPlatform::moveItem(const QString& from, const QString& to, QString* error) {
    // An existing file at the destination is replaced in one step; a move to another file system
    // fails rather than turning into a copy.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool LinuxInstallPlatform::runsVersion(const QString& program, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--version")});
    process.setWorkingDirectory(QDir::homePath());
    // A program that reads its input meets end of file here instead of waiting for the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (process.waitForFinished(versionTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    if (error) {
        // Tested first, since exit status and code mean something only for a process that started
        // and ended.
        if (process.error() == QProcess::FailedToStart || process.error() == QProcess::Timedout)
            *error = process.errorString();
        else if (process.exitStatus() == QProcess::CrashExit)
            *error = QStringLiteral("it crashed");
        else
            *error = QStringLiteral("it ended with status %1").arg(process.exitCode());
    }
    // After a timeout the program still runs. It is killed only once the error text is taken, as
    // the kill would change the error to a crash, and then waited for so that QProcess isn't
    // destroyed with a live child.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return false;
}

bool LinuxInstallPlatform::startDetached(const QString& program, QString* error) {
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QDir::homePath());
    // True means the program was launched, not that it keeps running; it outlives this object.
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
}
