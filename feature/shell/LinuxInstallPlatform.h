#pragma once

#include "shell/InstallPlatform.h"

// The install-location probe of this system. Every root it looks at can be
// given, so that a test can relocate inside a temporary folder.
class LinuxInstallPlatform : public InstallPlatform {
public:
    struct Roots {
        QString program;             // default: the running executable
        QString home;                // default: the user's home
        QString downloads;           // default: the user's download folder
        QStringList temporary;       // default: $TMPDIR (or /tmp), /tmp, /var/tmp
        QString dataHome;            // default: $XDG_DATA_HOME (or ~/.local/share)
        QString configHome;          // default: $XDG_CONFIG_HOME (or ~/.config)
        QString systemApplications;  // default: /opt
        QStringList applications;    // default: ~/Applications, ~/.local, /opt, /usr
        std::optional<bool> buildTreeRun;
        std::optional<bool> sandboxed;
        std::optional<QProcessEnvironment> environment;  // default: the process's
    };

    LinuxInstallPlatform() : LinuxInstallPlatform(Roots{}) {}
    explicit LinuxInstallPlatform(Roots roots);

    QString programPath() const override { return m_roots.program; }
    bool isBuildTreeRun() const override;
    bool isSandboxed() const override;
    QProcessEnvironment environment() const override { return *m_roots.environment; }
    QString homePath() const override { return m_roots.home; }
    QString downloadsPath() const override { return m_roots.downloads; }
    QStringList temporaryPaths() const override { return m_roots.temporary; }
    // Those user-dirs.dirs in the configuration folder names, and the usual
    // English names below the home, which count whether it names them or not.
    QStringList userFolders() const override;
    QString desktopEntryFolder() const override { return m_roots.dataHome + QStringLiteral("/applications"); }
    QStringList applicationsFolders() const override { return m_roots.applications; }
    QString systemApplicationsFolder() const override { return m_roots.systemApplications; }

    QString resolved(const QString& path) const override;
    bool exists(const QString& path) const override;
    bool isWritable(const QString& path) const override;
    bool isReadOnlyVolume(const QString& path) const override;
    bool hasOriginMark(const QString& path) const override;
    int removeOriginMark(const QString& path) override;
    std::optional<std::pair<quint64, quint64>> identity(const QString& path) const override;

    bool createDirectory(const QString& path, QString* error) override;
    bool copyItems(const QString& source, const QString& target, const QStringList& relativePaths,
                   QString* error) override;
    bool moveToTrash(const QString& path, QString* error) override;
    bool removeRecursively(const QString& path) override;
    bool holdsOnly(const QString& folder, const std::function<bool(const QString&)>& accepts) const override;
    QStringList filesBelow(const QString& folder) const override;
    bool removeEmptyFolder(const QString& path) override;
    bool writeFile(const QString& path, const QByteArray& contents, QString* error) override;
    bool moveItem(const QString& from, const QString& to, QString* error) override;
    bool runsVersion(const QString& program, QString* error) override;
    bool startDetached(const QString& program, QString* error) override;

    // The folders a user-dirs.dirs file names, read as xdg-user-dirs reads
    // it: XDG_<NAME>_DIR="$HOME/..." or an absolute "/...", backslash
    // escapes; any other line is passed over.
    static QStringList parseUserDirs(const QByteArray& contents, const QString& home);

private:
    Roots m_roots;
};
