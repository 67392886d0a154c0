/*
 * Judges from the program's path, its origin mark and its volume whether Plumet sits in a settled
 * place or still where a download or a mounted disk left it. detectStatus drives the rest:
 * bundlePath turns the program path into the folder to judge, and the other tests ask
 * InstallPlatform about it, with links resolved on both sides of each folder comparison. The first
 * rule that matches decides.
 */
#include "shell/AppInstallLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "shell/InstallPlatform.h"
#include "shell/LinuxInstallPlatform.h"

namespace AppInstallLocation {

namespace {

// Strictly below: the folder itself doesn't count. The added slash keeps /tmpfiles/x from passing
// as inside /tmp. An empty folder is refused first, as its prefix would become "/" and match every
// absolute path.
bool isBelow(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    QString prefix = folder;
    if (!prefix.endsWith(u'/')) prefix += u'/';
    return path.startsWith(prefix);
}

}  // namespace

Status launchStatus() {
    // Computed once, so the answer still describes the starting place after the files have been
    // moved.
    static const Status status = [] {
        const LinuxInstallPlatform platform;
        return detectStatus(platform);
    }();
    return status;
}

QString bundlePath(const InstallPlatform& platform) {
    // /opt/x/bin/plumet gives /opt/x when /opt/x/share/plumet exists; without that folder the
    // result is /opt/x/bin.
    const QFileInfo program(platform.programPath());
    const QString folder = program.path();
    if (QFileInfo(folder).fileName() == u"bin") {
        const QString prefix = QFileInfo(folder).path();
        if (platform.exists(prefix + QStringLiteral("/share/plumet"))) return prefix;
    }
    return folder;
}

bool hasInstalledLayout(const InstallPlatform& platform) {
    const QString bundle = bundlePath(platform);
    return platform.exists(bundle + QStringLiteral("/bin/plumet")) &&
           platform.exists(bundle + QStringLiteral("/share/plumet"));
}

bool isQuarantined(const InstallPlatform& platform, const QString& bundle) {
    if (platform.hasOriginMark(platform.programPath())) return true;
    const QString resolvedBundle = platform.resolved(bundle);
    if (isBelow(resolvedBundle, platform.resolved(platform.downloadsPath()))) return true;
    for (const QString& temporary : platform.temporaryPaths())
        if (isBelow(resolvedBundle, platform.resolved(temporary))) return true;
    return false;
}

bool isInsideApplicationsFolder(const InstallPlatform& platform, const QString& path) {
    const QString resolvedPath = platform.resolved(path);
    for (const QString& folder : platform.applicationsFolders()) {
        // A prefix that is the folder itself (/usr, ~/.local) is installed there.
        const QString resolvedFolder = platform.resolved(folder);
        if (resolvedPath == resolvedFolder || isBelow(resolvedPath, resolvedFolder)) return true;
    }
    return false;
}

bool isPackaged(const InstallPlatform& platform) {
    const QProcessEnvironment environment = platform.environment();
    for (const char* name : {"FLATPAK_ID", "SNAP", "APPIMAGE"})
        if (!environment.value(QString::fromLatin1(name)).isEmpty()) return true;
    return false;
}

bool isUserPlace(const InstallPlatform& platform, const QString& path) {
    const QString resolvedPath = platform.resolved(path);
    QStringList places{platform.homePath(), QStringLiteral("/media"), QStringLiteral("/run/media"),
                       QStringLiteral("/mnt")};
    places += platform.temporaryPaths();
    for (const QString& place : places)
        if (isBelow(resolvedPath, platform.resolved(place))) return true;
    return false;
}

Status detectStatus(const InstallPlatform& platform) {
    if (platform.isBuildTreeRun() || isPackaged(platform)) return Status::installed;
    const QString bundle = bundlePath(platform);
    const bool quarantined = isQuarantined(platform, bundle);
    const bool readOnly = platform.isReadOnlyVolume(bundle);
    // Whole path components are compared, so a folder called MyAppTranslocation doesn't match.
    if (QDir::cleanPath(bundle).split(u'/').contains(QStringLiteral("AppTranslocation")))
        return Status::translocated;
    if (isInsideApplicationsFolder(platform, bundle)) return Status::installed;
    // Read-only elsewhere is an image-based or store-managed system prefix.
    if (readOnly && isUserPlace(platform, bundle)) return Status::diskImage;
    if (quarantined) return Status::unmoved;
    return Status::installed;
}

}  // namespace AppInstallLocation
