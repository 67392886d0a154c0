/*
 * Stores the user's save folder in the settings and reads it back, checking it against the disk
 * when sandboxed. A chosen folder goes from the dialog to createBookmark, which outside a sandbox
 * writes the plain path and inside one also writes an encoded record with device and inode.
 * resolveCustomFolder reads back whichever form applies, and startAccessingCustomFolder adds a
 * write test for the sandboxed case. The object keeps no folder itself, so its const methods can
 * still change what is stored.
 */
#include "batch/SecurityScopedBookmarkManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cerrno>
#include <cstring>

#include "batch/AppSandbox.h"
#include "batch/FolderPanelPresenter.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kBookmarkVersion = 1;

const QLoggingCategory& log() {
    return Log::securityScopedBookmarkManager();
}

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// The folder's identity, or an error description.
std::optional<struct stat> statFolder(const QString& path, QString* error) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *error = errnoText(errno);
        return std::nullopt;
    }
    // stat succeeds on a plain file too and then leaves no meaningful errno, so the code for this
    // case is given directly.
    if (!S_ISDIR(info.st_mode)) {
        *error = errnoText(ENOTDIR);
        return std::nullopt;
    }
    return info;
}

}  // namespace

SecurityScopedBookmarkManager& SecurityScopedBookmarkManager::shared() {
    // Allocated and never deleted, so it stays usable while other static objects are destroyed at
    // exit.
    static SecurityScopedBookmarkManager* instance = new SecurityScopedBookmarkManager();
    return *instance;
}

SecurityScopedBookmarkManager::SecurityScopedBookmarkManager(SettingsStore* store,
                                                             std::function<bool()> isSandboxed)
    : m_store(store), m_isSandboxed(std::move(isSandboxed)) {}

SettingsStore& SecurityScopedBookmarkManager::store() const {
    return m_store ? *m_store : SettingsStore::shared();
}

bool SecurityScopedBookmarkManager::sandboxed() const {
    return m_isSandboxed ? m_isSandboxed() : AppSandbox::isSandboxed();
}

QByteArray SecurityScopedBookmarkManager::encodeBookmark(const BookmarkRecord& record) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // A fixed stream version keeps stored records readable when the application is built with a
    // newer Qt.
    out.setVersion(QDataStream::Qt_6_4);
    // decodeBookmark reads these four in the same order; a change of layout needs a new
    // kBookmarkVersion so that old records are rejected.
    out << kBookmarkVersion << record.path << record.device << record.inode;
    return data;
}

std::optional<SecurityScopedBookmarkManager::BookmarkRecord> SecurityScopedBookmarkManager::decodeBookmark(
    const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    BookmarkRecord record;
    in >> version >> record.path >> record.device >> record.inode;
    // An empty array fails on the stream status, a record with extra bytes on atEnd. A relative
    // path is refused because its meaning would depend on the working directory.
    if (in.status() != QDataStream::Ok || !in.atEnd() || version != kBookmarkVersion ||
        !QDir::isAbsolutePath(record.path))
        return std::nullopt;
    return record;
}

void SecurityScopedBookmarkManager::selectCustomFolder(std::function<void(bool)> completion) {
    if (!m_panel) {
        qCCritical(log()).noquote() << u"No folder panel is available"_s;
        if (completion) completion(false);
        return;
    }
    m_panel->present({panelTitle, panelPrompt, panelMessage},
                     [this, completion = std::move(completion)](std::optional<QString> folder) {
                         // An empty path counts as a cancelled dialog. The callback uses this
                         // manager, which must therefore outlive the dialog.
                         const bool chosen = folder && !folder->isEmpty();
                         if (chosen) createBookmark(*folder);
                         if (completion) completion(chosen);
                     });
}

std::optional<QString> SecurityScopedBookmarkManager::resolveCustomFolder() const {
    if (!sandboxed()) {
        const QString path = store().stringValue(customFolderURLKey);
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
    if (!store().contains(customFolderBookmarkKey)) {
        qCInfo(log()).noquote() << u"No custom folder bookmark found"_s;
        return std::nullopt;
    }
    const std::optional<BookmarkRecord> record = decodeBookmark(store().dataValue(customFolderBookmarkKey));
    // Stands when the record does not decode; statFolder replaces it when the folder itself is the
    // problem.
    QString error = u"The bookmark data is damaged."_s;
    std::optional<struct stat> info;
    if (record) info = statFolder(record->path, &error);
    if (!info) {
        qCCritical(log()).noquote() << u"Failed to resolve bookmark: %1"_s.arg(Log::privateText(error));
        clearCustomFolder();
        return std::nullopt;
    }
    // A folder deleted and made again at the same path usually has another inode. The record is
    // renewed so that the next resolve matches, and the path is returned whether or not the
    // renewal succeeds.
    if (quint64(info->st_dev) != record->device || quint64(info->st_ino) != record->inode) {
        qCCritical(log()).noquote() << u"Bookmark is stale, recreating..."_s;
        createBookmark(record->path);
    }
    return record->path;
}

std::pair<std::optional<QString>, bool> SecurityScopedBookmarkManager::startAccessingCustomFolder() const {
    const std::optional<QString> folder = resolveCustomFolder();
    if (!folder) return {std::nullopt, false};
    // Outside a sandbox a stored path counts as accessible without a look at the disk.
    if (!sandboxed()) return {folder, true};
    const bool writable = canWriteFolder(*folder);
    if (!writable) qCCritical(log()).noquote() << u"Failed to start accessing security-scoped resource"_s;
    return {folder, writable};
}

bool SecurityScopedBookmarkManager::canWriteFolder(const QString& folder) const {
    QString error;
    // Creating a file in a folder takes both write and search permission on it, hence W_OK
    // together with X_OK.
    return statFolder(folder, &error) && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

void SecurityScopedBookmarkManager::stopAccessing(const QString& folder) const {
    // Access is the folder's own permissions here: nothing to give back.
    Q_UNUSED(folder);
}

std::optional<QString> SecurityScopedBookmarkManager::customFolderPath() const {
    if (!store().contains(customFolderURLKey)) return std::nullopt;
    return store().stringValue(customFolderURLKey);
}

void SecurityScopedBookmarkManager::clearCustomFolder() const {
    store().remove(customFolderBookmarkKey);
    store().remove(customFolderURLKey);
    qCInfo(log()).noquote() << u"Cleared custom folder bookmark"_s;
}

void SecurityScopedBookmarkManager::clearAllBookmarks() const {
    store().remove(customFolderBookmarkKey);
    store().remove(customFolderURLKey);
    store().remove(downloadsFolderBookmarkKey);
    qCInfo(log()).noquote() << u"Cleared all security-scoped bookmarks"_s;
}

void SecurityScopedBookmarkManager::createBookmark(const QString& folder,
                                                   const std::optional<QString>& key) const {
    const QString bookmarkKey = key.value_or(customFolderBookmarkKey);
    if (!sandboxed()) {
        // Without a sandbox only the custom folder is kept; a call with another key stores
        // nothing.
        if (bookmarkKey == customFolderBookmarkKey) store().setValue(customFolderURLKey, folder);
        return;
    }
    // Made absolute because decodeBookmark refuses relative paths; cleaning turns /home/a/../b/
    // into /home/b.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString error;
    const std::optional<struct stat> info = statFolder(path, &error);
    if (!info) {
        qCCritical(log()).noquote() << u"Failed to create bookmark: %1"_s.arg(Log::privateText(error));
        // Nothing has been written yet, so an earlier bookmark under this key stays in place.
        return;
    }
    store().setValue(bookmarkKey, encodeBookmark({path, quint64(info->st_dev), quint64(info->st_ino)}));
    // Mirrored as a plain path, which customFolderPath and an unsandboxed resolve read.
    if (bookmarkKey == customFolderBookmarkKey) store().setValue(customFolderURLKey, path);
    qCInfo(log()).noquote() << u"Created bookmark for: %1"_s.arg(Log::privateText(path));
}
