#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// What the install-location check and the relocation ask of the system,
// behind one interface so that their decisions can be tested with a fake.
// LinuxInstallPlatform is the real one.
//
// Threading: GUI thread only.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;

    // The running program (its real path).
    virtual QString programPath() const = 0;
    // Whether the program runs from its build tree (never marked).
    virtual bool isBuildTreeRun() const = 0;
    virtual bool isSandboxed() const = 0;
    // The process's environment (read, never changed).
    virtual QProcessEnvironment environment() const = 0;
    virtual QString homePath() const = 0;
    virtual QString downloadsPath() const = 0;
    virtual QStringList temporaryPaths() const = 0;
    // The user's own folders as xdg-user-dirs names them (Desktop,
    // Documents, Music, Pictures, Videos, Public, Templates, Downloads).
    virtual QStringList userFolders() const = 0;
    // Where the user's desktop entries go ($XDG_DATA_HOME/applications).
    virtual QString desktopEntryFolder() const = 0;
    // The folders that count as Applications folders.
    virtual QStringList applicationsFolders() const = 0;
    // The folder that takes the system-wide role (/opt).
    virtual QString systemApplicationsFolder() const = 0;

    // A path with links resolved and cleaned (the path itself when it does
    // not exist).
    virtual QString resolved(const QString& path) const = 0;
    virtual bool exists(const QString& path) const = 0;
    virtual bool isWritable(const QString& path) const = 0;
    // statvfs: the file system is mounted read-only. False when unknown.
    virtual bool isReadOnlyVolume(const QString& path) const = 0;
    // The download mark (user.xdg.origin.url) on `path`.
    virtual bool hasOriginMark(const QString& path) const = 0;
    // Removes the mark; 0 or the errno of the failure.
    virtual int removeOriginMark(const QString& path) = 0;
    // (device, inode) of `path`; empty when it does not exist.
    virtual std::optional<std::pair<quint64, quint64>> identity(const QString& path) const = 0;

    virtual bool createDirectory(const QString& path, QString* error) = 0;
    // Copies `relativePaths` (files or folders, modes kept) from `source`
    // into `target`.
    virtual bool copyItems(const QString& source, const QString& target, const QStringList& relativePaths,
                           QString* error) = 0;
    // Into the user's trash; fails (the item stays) when it cannot go there.
    virtual bool moveToTrash(const QString& path, QString* error) = 0;
    virtual bool removeRecursively(const QString& path) = 0;
    // Whether every file below `folder` (links included, folders aside) is
    // one that `accepts` takes by its path relative to `folder`; false as
    // soon as one is not, or a folder below cannot be read.
    virtual bool holdsOnly(const QString& folder,
                           const std::function<bool(const QString&)>& accepts) const = 0;
    // Every file below `folder` (links included, folders aside), relative to
    // it; empty when it is no folder.
    virtual QStringList filesBelow(const QString& folder) const = 0;
    // Removes `path` when it is an empty folder.
    virtual bool removeEmptyFolder(const QString& path) = 0;
    virtual bool writeFile(const QString& path, const QByteArray& contents, QString* error) = 0;
    // Renames `from` to `to` on one file system.
    virtual bool moveItem(const QString& from, const QString& to, QString* error) = 0;
    // Runs `program --version` and waits for it: whether it started and
    // exited with status 0.
    virtual bool runsVersion(const QString& program, QString* error) = 0;
    virtual bool startDetached(const QString& program, QString* error) = 0;
};
