#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class InstallPlatform;

// Moves Plumet into an Applications folder: copies its items beside
// D/"Plumet", makes sure the copy starts (`plumet --version`), puts it in
// place of any older copy, clears the download mark, adds a desktop entry
// for it, trashes the old copy and reopens from the copy. Only Plumet's own
// items (bin/plumet, share/plumet/) are copied. The old copy's folder goes
// to the trash as one item when it holds nothing but Plumet's files (those
// items, its desktop entry and icons) and is no folder the user keeps (home,
// Downloads, a temporary or Applications folder, Desktop, Documents or any
// other user folder) nor holds one; otherwise those files go one by one, and
// the folders they leave empty.
// Logs under "plumet.AppRelocator"; paths only as private values.
//
// Threading: GUI thread only; every step is synchronous.
class AppRelocator final {
public:
    class Error final : public std::runtime_error {
    public:
        enum class Kind {
            replaceRefused,
            copyFailed,
            sandboxed,
            alreadyInstalled,
            noWritableApplicationsFolder,
            replaceCancelled
        };
        Error(Kind kind, QString payload = {});
        Kind kind() const { return m_kind; }
        QString payload() const { return m_payload; }
        // The text the notice shows.
        QString description() const;

    private:
        Kind m_kind;
        QString m_payload;
    };

    static inline const QStringList items{QStringLiteral("bin/plumet"), QStringLiteral("share/plumet")};

    // `releaseInstance` gives up the single-instance channel (the new copy
    // must become the running one); `quit` ends this process.
    AppRelocator(InstallPlatform& platform, std::function<void()> releaseInstance = {},
                 std::function<void()> quit = {});

    bool canRelocate();
    // /opt when writable, else ~/Applications (created when missing).
    std::optional<QString> destinationFolder();
    // Throws Error; returns the new copy's folder.
    QString relocate();
    // Starts the copy and quits, also when it could not be started.
    void reopen(const QString& target);

private:
    void trashExisting(const QString& target, const QString& destination);
    void clearQuarantine(const QString& target);
    void addDesktopEntry(const QString& target);
    void trashOriginal(const QString& source);
    // A file an installation of Plumet puts below its prefix.
    static bool isPlumetsOwnFile(const QString& relativePath);
    bool holdsOnlyPlumet(const QString& source) const;
    // Plumet's items, desktop entry and icons below `source`, relative to it.
    QStringList ownItemsIn(const QString& source) const;

    InstallPlatform& m_platform;
    std::function<void()> m_releaseInstance;
    std::function<void()> m_quit;
};
