#pragma once

#include <QString>
#include <QUrl>

// Facts about this build of the application: its name, version and
// identifiers, and the maker's addresses, all fixed when it is built
// (CMake cache variables PLUMET_*).
//
// Threading: any thread.
namespace AppInfo {

QString name();         // "Plumet"
QString version();      // the project version, e.g. "0.1.0"
QString buildNumber();  // empty when the build has none
QString identifier();   // reverse-DNS identifier of the application
QString makerName();    // "Harrowmark"
QString copyright();    // empty when the build has none

// The maker's web site (root page) and the update host (a host name).
QUrl websiteURL();
QString updateHost();
// Help menu links; each may be empty.
QUrl helpURL();
QUrl reportIssueURL();
QUrl privacyPolicyURL();
QUrl termsURL();

// The key that verifies downloaded updates (CMake PLUMET_UPDATE_PUBLIC_KEY);
// empty by default.
QString updatePublicKey();
// https://<update host>/plumet/changelog.json
QUrl changelogFeedURL();

}  // namespace AppInfo
