#include "batch/URLExpander.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <memory>
#include <optional>

#include "shell/Log.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace URLExpander {

namespace {

struct ReadCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(struct archive* a) const { archive_write_free(a); }
};

QString archiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : u"The archive could not be read."_s;
}

// The entry's path inside the destination: its own name checked first (the
// destination is absolute, so libarchive's absolute-path guard cannot be
// used). None for a name that could leave the destination.
std::optional<QString> safeRelativeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'/')) return std::nullopt;
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".."_s) return std::nullopt;
        if (part != u"."_s) parts << part;
    }
    return parts.join(u'/');
}

// The folders above `relative` inside `destination`, made 0700.
bool makeParents(const QString& destination, const QString& relative) {
    const QStringList parts = relative.split(u'/');
    QString path = destination;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += u'/' + parts[i];
        const QByteArray name = QFile::encodeName(path);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

// Extracts every regular file and folder; the failure's description, or none.
std::optional<QString> extractInto(const QString& archivePath, const QString& destination,
                                   const Limits& limits) {
    std::unique_ptr<struct archive, ReadCloser> reader(archive_read_new());
    std::unique_ptr<struct archive, WriteCloser> writer(archive_write_disk_new());
    if (!reader || !writer) return u"Out of memory."_s;
    archive_read_support_format_zip(reader.get());
    // No owner, permission, time or attribute restore: our own modes only.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        return archiveError(reader.get());

    qint64 entries = 0;
    qint64 written = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return archiveError(reader.get());
        if (++entries > limits.maxEntries)
            return u"The archive has more than %1 entries."_s.arg(limits.maxEntries);

        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(raw ? raw : "");
        const std::optional<QString> relative = safeRelativeName(name);
        if (!relative) return u"The archive entry \u201C%1\u201D has an unsafe name."_s.arg(name);

        const mode_t type = archive_entry_filetype(entry);
        const bool isFolder = type == AE_IFDIR;
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && !isFolder) || relative->isEmpty()) {
            archive_read_data_skip(reader.get());  // links, devices, FIFOs and the top folder
            continue;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.maxBytes - written)
            return u"The archive unpacks to more than %1 bytes."_s.arg(limits.maxBytes);
        // Written sizes are counted below; the declared one must not extend the file.
        archive_entry_unset_size(entry);
        archive_entry_set_perm(entry, isFolder ? 0700 : 0600);
        archive_entry_copy_pathname(entry, QFile::encodeName(destination + u'/' + *relative).constData());
        if (!makeParents(destination, *relative))
            return u"The archive entry \u201C%1\u201D cannot be placed."_s.arg(name);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return archiveError(writer.get());

        if (!isFolder) {
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN) return archiveError(reader.get());
                written += qint64(size);
                if (written > limits.maxBytes || offset > limits.maxBytes - qint64(size))
                    return u"The archive unpacks to more than %1 bytes."_s.arg(limits.maxBytes);
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return archiveError(writer.get());
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return archiveError(writer.get());
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) return archiveError(writer.get());
    return std::nullopt;
}

// The extraction folder (and the private root above the default one).
bool ensureExtractionDirectory(const QString& folder, QString* problem) {
    const QString parent = QFileInfo(folder).path();
    if (parent == TempDirectoryManager::privateRootPath() &&
        !TempDirectoryManager::ensurePrivateFolder(parent, nullptr, problem))
        return false;
    return TempDirectoryManager::ensurePrivateFolder(folder, nullptr, problem);
}

}  // namespace

const QSet<QString>& imageExtensions() {
    static const QSet<QString> extensions{u"png"_s,  u"jpg"_s, u"jpeg"_s, u"gif"_s, u"webp"_s,
                                          u"heic"_s, u"bmp"_s, u"tiff"_s, u"svg"_s};
    return extensions;
}

QString zipExtractionDirectory() {
    return TempDirectoryManager::privateRootPath() + u"/PlumetZip"_s;
}

QList<QUrl> expand(const QList<QUrl>& urls, const Options& options) {
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) continue;
        const QString extension = info.suffix().toLower();
        if (info.isDir())
            result += enumerateImages(info.filePath());
        else if (extension == u"zip"_s && info.isFile())
            result += extractZip(info.filePath(), options);
        else if (imageExtensions().contains(extension))
            result << url;
    }
    return result;
}

QList<QUrl> enumerateImages(const QString& folder) {
    QList<QUrl> result;
    // Without FollowSymlinks no link to a folder is entered; without Hidden
    // no hidden file or folder is seen; without System no special file.
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        if (info.isFile() && imageExtensions().contains(info.suffix().toLower()))
            result << QUrl::fromLocalFile(info.filePath());
    }
    return result;
}

QList<QUrl> extractZip(const QString& archive, const Options& options) {
    const QString destination =
        options.extractionDirectory + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString archiveName = QFileInfo(archive).fileName();
    QString problem;
    std::optional<QString> failure;
    if (!ensureExtractionDirectory(options.extractionDirectory, &problem))
        failure = problem;
    else if (::mkdir(QFile::encodeName(destination).constData(), 0700) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    else
        failure = extractInto(archive, destination, options.limits);
    if (failure) {
        qCCritical(Log::files()).noquote()
            << u"URLExpander: Failed to extract zip %1: %2"_s.arg(archiveName, *failure);
        // Nothing of a failed archive is kept.
        QDir(destination).removeRecursively();
        return {};
    }
    qCDebug(Log::files()).noquote() << u"URLExpander: Extracted zip to %1"_s.arg(destination);
    return enumerateImages(destination);
}

void cleanup(const QString& extractionDirectory) {
    const QByteArray name = QFile::encodeName(extractionDirectory);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return;
    const bool removed = S_ISDIR(info.st_mode) ? QDir(extractionDirectory).removeRecursively()
                                               : QFile::remove(extractionDirectory);
    if (removed)
        qCDebug(Log::files()).noquote() << u"URLExpander: Cleaned up zip extraction directory"_s;
    else
        qCCritical(Log::files()).noquote() << u"URLExpander: Failed to clean up zip temp directory: %1"_s.arg(
            u"Some items in \u201C%1\u201D could not be removed."_s.arg(extractionDirectory));
}

}  // namespace URLExpander
