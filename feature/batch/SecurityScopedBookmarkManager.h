#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class FolderPanelPresenter;
class SettingsStore;

// Keeps the user's custom save folder across launches, in the settings.
//
// Outside a sandbox (always, on Linux) the folder's path is stored and given
// back as it is. Sandboxed, a bookmark is stored as well: our own record of
// the folder's absolute path, device and inode. Resolving it fails (and
// forgets the folder) when the record is damaged or the path is no longer a
// folder; a folder at the path with another device or inode is taken as a
// stale bookmark, which is made again. "Access" means the folder can be
// written into; stopping it has nothing to release, but callers still pair
// every started access with `stopAccessing`.
//
// Threading: GUI thread for `selectCustomFolder`; the other members only
// touch the settings store and may be called from any thread.
class SecurityScopedBookmarkManager {
public:
    static inline const QString customFolderBookmarkKey = QStringLiteral("customFolderBookmark");
    static inline const QString customFolderURLKey = QStringLiteral("customFolderURL");
    static inline const QString downloadsFolderBookmarkKey = QStringLiteral("downloadsFolderBookmark");

    static inline const QString panelTitle = QStringLiteral("Select Save Location");
    static inline const QString panelPrompt = QStringLiteral("Choose");
    static inline const QString panelMessage =
        QStringLiteral("Choose a folder where converted files will be saved");

    // The process-wide manager over the shared settings store and the
    // process's sandbox flag; made on first use, never released.
    static SecurityScopedBookmarkManager& shared();

    // A manager over `store` (nullptr: the shared store at each call) with
    // the given sandbox flag (read at every call).
    explicit SecurityScopedBookmarkManager(SettingsStore* store = nullptr,
                                           std::function<bool()> isSandboxed = {});
    virtual ~SecurityScopedBookmarkManager() = default;

    // The folder dialog `selectCustomFolder` shows (not owned).
    void setFolderPanel(FolderPanelPresenter* panel) { m_panel = panel; }

    // Shows the folder dialog and returns at once. `completion` runs later on
    // the GUI thread: true when a folder was chosen (and stored, or a failure
    // to store it logged), false when the dialog was cancelled.
    virtual void selectCustomFolder(std::function<void(bool)> completion);

    // The stored folder, or none. Starts no access.
    virtual std::optional<QString> resolveCustomFolder() const;

    // The stored folder and whether it may be written now. A caller given
    // true calls `stopAccessing` with that folder when its work is done.
    virtual std::pair<std::optional<QString>, bool> startAccessingCustomFolder() const;
    virtual void stopAccessing(const QString& folder) const;

    // The path stored under "customFolderURL", unchecked.
    virtual std::optional<QString> customFolderPath() const;

    virtual void clearCustomFolder() const;
    virtual void clearAllBookmarks() const;

    // Stores `folder` under `key` (default: "customFolderBookmark").
    virtual void createBookmark(const QString& folder,
                                const std::optional<QString>& key = std::nullopt) const;

    // The bookmark record: version, absolute path, device, inode.
    struct BookmarkRecord {
        QString path;
        quint64 device = 0;
        quint64 inode = 0;
    };
    static QByteArray encodeBookmark(const BookmarkRecord& record);
    static std::optional<BookmarkRecord> decodeBookmark(const QByteArray& data);

protected:
    // Whether this process may write into the folder now (sandboxed access).
    virtual bool canWriteFolder(const QString& folder) const;

private:
    SettingsStore& store() const;
    bool sandboxed() const;

    SettingsStore* m_store = nullptr;
    std::function<bool()> m_isSandboxed;
    FolderPanelPresenter* m_panel = nullptr;
};
