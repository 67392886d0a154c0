#pragma once

#include <QString>

class InstallPlatform;

// Where the running Plumet was started from. Its "bundle" B is the prefix
// that holds bin/plumet and share/plumet, else the program's own folder.
//
// Threading: GUI thread only.
namespace AppInstallLocation {

enum class Status {
    installed,     // in an Applications folder, or nothing suspicious
    translocated,  // a path component "AppTranslocation"
    unmoved,       // outside them and marked as downloaded
    diskImage,     // outside them on a read-only volume
};

// The status of this process, computed on first read and kept.
Status launchStatus();

// B for `platform`'s program.
QString bundlePath(const InstallPlatform& platform);
// Whether B has Plumet's layout (bin/plumet and share/plumet).
bool hasInstalledLayout(const InstallPlatform& platform);

// In order: a build-tree run or a package (isPackaged) -> installed;
// translocated; at or inside an Applications folder -> installed; read-only
// volume in a user's or removable place (isUserPlace) -> diskImage; download
// mark -> unmoved; else installed (a read-only system prefix included).
Status detectStatus(const InstallPlatform& platform);

// Flatpak, Snap or AppImage: the package manages its own location and
// Plumet is never moved out of it.
bool isPackaged(const InstallPlatform& platform);
// Below the home folder, a removable-media mount (/media, /run/media,
// /mnt) or a temporary folder: where a mounted download would be.
bool isUserPlace(const InstallPlatform& platform, const QString& path);

// The mark: user.xdg.origin.url on the program, or B in the download
// folder or a temporary folder.
bool isQuarantined(const InstallPlatform& platform, const QString& bundle);
// At or below an Applications folder, links resolved.
bool isInsideApplicationsFolder(const InstallPlatform& platform, const QString& path);

}  // namespace AppInstallLocation
