#include "batch/URLExpander.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "batch/ByteCountText.h"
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

// What archives have taken: entries seen and bytes written.
struct Taken {
    qint64 entries = 0;
    qint64 bytes = 0;
};

// What the expansions running at the same time have taken, process-wide: the
// caps hold for all of them together (several drops, later launches), not
// for each alone.
class Account {
public:
    static Account& process() {
        static Account account;
        return account;
    }
    Taken now() {
        const QMutexLocker locker(&m_mutex);
        return m_taken;
    }
    // Takes `entries` and `bytes` when the total stays within `limits`.
    bool take(qint64 entries, qint64 bytes, const Limits& limits) {
        const QMutexLocker locker(&m_mutex);
        if (entries > limits.maxEntries - m_taken.entries || bytes > limits.maxBytes - m_taken.bytes)
            return false;
        m_taken.entries += entries;
        m_taken.bytes += bytes;
        return true;
    }
    void give(const Taken& back) {
        const QMutexLocker locker(&m_mutex);
        m_taken.entries -= back.entries;
        m_taken.bytes -= back.bytes;
    }

private:
    QMutex m_mutex;
    Taken m_taken;  // guarded by m_mutex
};

// One expansion's share of the account, given back when the expansion ends.
class Claim {
public:
    Claim() = default;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { Account::process().give(m_held); }
    bool take(qint64 entries, qint64 bytes, const Limits& limits) {
        if (!Account::process().take(entries, bytes, limits)) return false;
        m_held.entries += entries;
        m_held.bytes += bytes;
        return true;
    }
    // Gives back what was taken since `mark` (a failed archive's share).
    void giveBackSince(const Taken& mark) {
        const Taken back{m_held.entries - mark.entries, m_held.bytes - mark.bytes};
        Account::process().give(back);
        m_held = mark;
    }
    Taken held() const { return m_held; }

private:
    Taken m_held;
};

QString tooManyEntries(const Limits& limits) {
    return u"It has more than %1 entries."_s.arg(QLocale().toString(limits.maxEntries));
}

// `ownBytes`: what the archive itself comes to so far (one beyond the cap
// alone is told so, whatever else runs); `earlierBytes`: what the archives
// before it in the same call hold; `runningBytes`: what the other
// expansions running now hold.
QString tooManyBytes(const Limits& limits, qint64 ownBytes, qint64 earlierBytes, qint64 runningBytes) {
    const QString size = ByteCountText::file(limits.maxBytes);
    if (ownBytes > limits.maxBytes) return u"It unpacks to more than %1."_s.arg(size);
    if (runningBytes > 0)
        return u"Together with the archives being unpacked now, it unpacks to more than %1."_s.arg(size);
    if (earlierBytes > 0)
        return u"Together with the archives before it, it unpacks to more than %1."_s.arg(size);
    return u"It unpacks to more than %1."_s.arg(size);
}

// Progress within one archive by its bytes written, from 0 to just below 1
// (1 is the call's own word that it is done), never going back. The bytes
// its headers declare fill most of the way; once they are outrun, what was
// left of the way is filled against the room the cap leaves, so an archive
// that understates its data keeps moving instead of standing at the end.
class ArchiveProgress {
public:
    ArchiveProgress(qint64 declared, qint64 room) : m_declared(declared), m_room(room) {}
    // `written` never goes back.
    double next(qint64 written) {
        double fraction;
        if (written <= m_declared) {
            fraction = kDeclaredShare * double(written) / double(std::max<qint64>(1, m_declared));
            m_last = {written, fraction};
        } else {
            fraction = m_last.fraction + (1.0 - m_last.fraction) * double(written - m_last.written) /
                                             double(std::max<qint64>(1, m_room - m_last.written));
        }
        return std::clamp(fraction, 0.0, std::nextafter(1.0, 0.0));
    }

private:
    static constexpr double kDeclaredShare = 0.95;
    struct Point {
        qint64 written = 0;
        double fraction = 0.0;
    };
    qint64 m_declared;
    qint64 m_room;
    Point m_last;  // the last point within the declared bytes
};

QString unsafeName(const QString& name) {
    return u"Its entry \u201C%1\u201D has an unsafe name."_s.arg(name);
}

QString entryName(struct archive_entry* entry) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
    return utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(raw ? raw : "");
}

bool isSkipped(struct archive_entry* entry) {
    const mode_t type = archive_entry_filetype(entry);
    return archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR);
}

// Reads the headers alone: names, the number of entries and their declared
// sizes, against what `before` left of the limits; an honest archive that
// cannot fit is refused before a byte is written (`earlier`: the part of
// `before` the same call holds). The failure, or none (`declared` then holds
// the archive's own figures).
std::optional<QString> checkHeaders(const QString& archivePath, const Limits& limits, const Taken& before,
                                    const Taken& earlier, const CancelToken& cancel, Taken* declared) {
    std::unique_ptr<struct archive, ReadCloser> reader(archive_read_new());
    if (!reader) return u"Out of memory."_s;
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        return archiveError(reader.get());
    Taken seen;
    for (;;) {
        if (cancel.isCancelled()) return u"Cancelled."_s;
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return archiveError(reader.get());
        if (++seen.entries > limits.maxEntries - before.entries) return tooManyEntries(limits);
        const QString name = entryName(entry);
        if (!safeRelativeName(name)) return unsafeName(name);
        if (!isSkipped(entry) && archive_entry_filetype(entry) == AE_IFREG &&
            archive_entry_size_is_set(entry)) {
            const qint64 size = std::max<qint64>(0, archive_entry_size(entry));
            if (size > limits.maxBytes - before.bytes - seen.bytes)
                return tooManyBytes(limits, seen.bytes + size, earlier.bytes, before.bytes - earlier.bytes);
            seen.bytes += size;
        }
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) return archiveError(reader.get());
    }
    *declared = seen;
    return std::nullopt;
}

// Extracts every regular file and folder; the failure's description, or none.
// Every entry and every byte written is taken from `claim` as it comes, so
// that sizes an archive understates stop at the cap all the same. Progress
// follows the bytes written (ArchiveProgress).
std::optional<QString> extractInto(const QString& archivePath, const QString& destination,
                                   const Limits& limits, Claim& claim, const CancelToken& cancel,
                                   const std::function<void(double)>& progress) {
    Taken declared;
    const Taken earlier = claim.held();
    const Taken before = Account::process().now();
    if (std::optional<QString> refused =
            checkHeaders(archivePath, limits, before, earlier, cancel, &declared))
        return refused;
    ArchiveProgress fractionAt(declared.bytes, limits.maxBytes - before.bytes);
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

    qint64 written = 0;
    // `more`: the bytes that did not fit, beyond those written.
    const auto refuseBytes = [&](qint64 more) {
        return tooManyBytes(limits, written + more, earlier.bytes,
                            Account::process().now().bytes - claim.held().bytes);
    };
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return archiveError(reader.get());
        if (!claim.take(1, 0, limits)) return tooManyEntries(limits);

        const QString name = entryName(entry);
        const std::optional<QString> relative = safeRelativeName(name);
        if (!relative) return unsafeName(name);

        const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        if (isSkipped(entry) || relative->isEmpty()) {
            archive_read_data_skip(reader.get());  // links, devices, FIFOs and the top folder
            continue;
        }
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > limits.maxBytes - Account::process().now().bytes)
            return refuseBytes(archive_entry_size(entry));
        // Written sizes are counted below; the declared one must not extend the file.
        archive_entry_unset_size(entry);
        archive_entry_set_perm(entry, isFolder ? 0700 : 0600);
        archive_entry_copy_pathname(entry, QFile::encodeName(destination + u'/' + *relative).constData());
        if (!makeParents(destination, *relative))
            return u"Its entry \u201C%1\u201D cannot be placed."_s.arg(name);
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return archiveError(writer.get());

        if (!isFolder) {
            qint64 end = 0;  // of the file written so far
            for (;;) {
                if (cancel.isCancelled()) return u"Cancelled."_s;
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN) return archiveError(reader.get());
                // A block past the end leaves a hole that takes room as well.
                const qint64 grows = std::max<qint64>(0, qint64(offset) + qint64(size) - end);
                if (offset < 0 || !claim.take(0, grows, limits)) return refuseBytes(grows);
                end += grows;
                written += grows;
                if (progress) progress(fractionAt.next(written));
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

namespace {

// File names as people sort them: letters without regard to case, runs of
// digits by their value ("b2" before "b10").
int nameOrder(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Leading zeros do not count; then the longer run is the larger.
            QStringView x = QStringView(a).sliced(i, ei - i), y = QStringView(b).sliced(j, ej - j);
            while (x.size() > 1 && x.front() == u'0') x = x.sliced(1);
            while (y.size() > 1 && y.front() == u'0') y = y.sliced(1);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return a.compare(b);  // equal but for case: a stable order still
}

// Images below `folder`, in name order; stops early when cancelled.
QList<QUrl> walkImages(const QString& folder, const CancelToken& cancel) {
    QStringList paths;
    // Without FollowSymlinks no link to a folder is entered; without Hidden
    // no hidden file or folder is seen; without System no special file.
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext() && !cancel.isCancelled()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        if (info.isFile() && imageExtensions().contains(info.suffix().toLower())) paths << info.filePath();
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString& a, const QString& b) { return nameOrder(a, b) < 0; });
    QList<QUrl> result;
    result.reserve(paths.size());
    for (const QString& path : std::as_const(paths)) result << QUrl::fromLocalFile(path);
    return result;
}

// Extracts `archive` and walks it; the failure instead when it failed (its
// folder is gone then).
std::optional<QString> extractArchive(const QString& archive, const Options& options, Claim& claim,
                                      const CancelToken& cancel, QList<QUrl>* files,
                                      const std::function<void(double)>& progress = {},
                                      QString* folder = nullptr) {
    const QString destination =
        options.extractionDirectory + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (folder) *folder = destination;
    const QString archiveName = QFileInfo(archive).fileName();
    const Taken before = claim.held();
    QString problem;
    std::optional<QString> failure;
    if (!ensureExtractionDirectory(options.extractionDirectory, &problem))
        failure = problem;
    else if (::mkdir(QFile::encodeName(destination).constData(), 0700) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    else
        failure = extractInto(archive, destination, options.limits, claim, cancel, progress);
    if (failure) {
        qCCritical(Log::files()).noquote()
            << u"URLExpander: Failed to extract zip %1: %2"_s.arg(archiveName, *failure);
        // Nothing of a failed archive is kept, nor counted any longer.
        QDir(destination).removeRecursively();
        claim.giveBackSince(before);
        return failure;
    }
    qCDebug(Log::files()).noquote() << u"URLExpander: Extracted zip to %1"_s.arg(destination);
    *files = walkImages(destination, cancel);
    return std::nullopt;
}

}  // namespace

std::optional<QString> refusalWithoutOpening(const QUrl& url) {
    if (!url.isLocalFile()) return u"Only files on this computer can be added."_s;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) return u"The file could not be found."_s;
    if (info.isDir()) return std::nullopt;
    if (!info.isFile()) return u"It is not a regular file."_s;
    const QString extension = info.suffix().toLower();
    if (extension == u"zip"_s || imageExtensions().contains(extension)) return std::nullopt;
    return u"Plumet cannot convert this type of file."_s;
}

Expansion expandReporting(const QList<QUrl>& urls, const Options& options, const CancelToken& cancel) {
    Expansion result;
    // Declared first: what the call took is given back only after its last
    // progress report.
    Claim claim;
    QStringList extracted;
    const auto refuse = [&](const QUrl& url, const QString& reason) { result.refused.append({url, reason}); };
    const double items = double(std::max<qsizetype>(1, urls.size()));
    qsizetype done = 0;
    const auto report = [&](double within) {
        if (options.progress) options.progress((double(done) + within) / items);
    };
    for (const QUrl& url : urls) {
        if (cancel.isCancelled()) break;
        if (done > 0) report(0);
        if (const std::optional<QString> refusal = refusalWithoutOpening(url)) {
            refuse(url, *refusal);
            ++done;
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        const QString extension = info.suffix().toLower();
        if (info.isDir()) {
            const QList<QUrl> found = walkImages(info.filePath(), cancel);
            if (found.isEmpty() && !cancel.isCancelled()) refuse(url, u"The folder holds no images."_s);
            result.files += found;
        } else if (extension == u"zip"_s) {
            QList<QUrl> found;
            QString folder;
            const std::optional<QString> failure =
                extractArchive(info.filePath(), options, claim, cancel, &found, report, &folder);
            if (failure) {
                if (!cancel.isCancelled())
                    refuse(url, u"Nothing from this archive was added. %1"_s.arg(*failure));
            } else if (found.isEmpty() && !cancel.isCancelled()) {
                // Refused: nothing of it stays behind.
                QDir(folder).removeRecursively();
                refuse(url, u"The archive holds no images."_s);
            } else {
                extracted << folder;
            }
            result.files += found;
        } else {
            result.files << url;
        }
        ++done;
    }
    if (cancel.isCancelled()) {
        // A stopped intake leaves nothing behind.
        for (const QString& folder : std::as_const(extracted)) QDir(folder).removeRecursively();
        return {};
    }
    result.folders = extracted;
    report(0);
    return result;
}

QList<QUrl> expand(const QList<QUrl>& urls, const Options& options) {
    return expandReporting(urls, options).files;
}

QList<QUrl> enumerateImages(const QString& folder) {
    return walkImages(folder, CancelToken());
}

QList<QUrl> extractZip(const QString& archive, const Options& options) {
    Claim claim;
    QList<QUrl> files;
    if (extractArchive(archive, options, claim, CancelToken(), &files)) return {};
    return files;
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
