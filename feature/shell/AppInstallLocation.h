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

// In order: translocated; inside an Applications folder -> installed;
// read-only volume -> diskImage; download mark -> unmoved; else installed.
// A build-tree run is installed.
Status detectStatus(const InstallPlatform& platform);

// The mark: user.xdg.origin.url on the program, or B in the download
// folder or a temporary folder.
bool isQuarantined(const InstallPlatform& platform, const QString& bundle);
// Below (not at) an Applications folder, links resolved.
bool isInsideApplicationsFolder(const InstallPlatform& platform, const QString& path);

}  // namespace AppInstallLocation
