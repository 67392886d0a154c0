#pragma once

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <optional>

// The external tracer's work folder, where each run puts its input picture
// and the tool its SVG. It lies in the user's private temporary root,
// ${TMPDIR:-/tmp}/plumet-<uid>, as "plumet". Both folders are created 0700
// and checked with lstat before every use: a real folder (not a link),
// owned by this user, closed to everyone else; an unsafe folder is refused
// and nothing is written into it. A sweep removes what earlier runs left
// behind once it is more than a day old.
//
// A sandboxed macOS build points TMPDIR at this folder; here nothing changes
// the environment after start-up, so a tool gets the environment the
// application started with.
//
// Threading: every member may be called from any thread; the paths never
// change after construction.
class TempDirectoryManager final {
public:
    // The process-wide manager, made on first use; making it ensures the
    // work folder and queues the stale sweep at low priority.
    static TempDirectoryManager& shared();

    // A manager of the work folder "plumet" inside `root`. Neither creates
    // anything nor sweeps.
    explicit TempDirectoryManager(const QString& root);

    // ${TMPDIR:-/tmp}/plumet-<uid>.
    static QString privateRootPath();

    // Creates a folder 0700 when missing and checks it; true when it is a
    // real folder of this user that no one else can enter. `created` tells
    // whether it was made now; `problem` says what is wrong otherwise.
    static bool ensurePrivateFolder(const QString& path, bool* created = nullptr, QString* problem = nullptr);

    QString rootPath() const { return m_root; }
    QString workDirectoryPath() const { return m_workDirectory; }

    // Makes sure the root and the work folder exist and are safe; logs and
    // answers false otherwise. Never throws.
    bool ensureWorkDirectory() const;

    // Ensures the folder and names a fresh file in it: a new UUID text and
    // the extension (for example "png"). Nothing is created.
    QString temporaryFilePath(const QString& extension) const;

    // Ensures the folder and creates a fresh, empty file in it exclusively
    // (mode 0600, never through a link). Its path, or none with `error`.
    std::optional<QString> createRunFile(const QString& extension, QString* error = nullptr) const;

    // Removes the file or folder, if a path is given; errors are ignored.
    static void removeItem(const std::optional<QString>& path);

    // Removes the work folder's items last modified more than 86,400
    // seconds before `now` (folders with their contents) and returns how
    // many it found stale. A missing or unsafe folder is left alone.
    int cleanupStaleFiles(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Runs cleanupStaleFiles on a low-priority background thread.
    QFuture<int> startStaleSweep() const;

private:
    QString m_root;
    QString m_workDirectory;
};
