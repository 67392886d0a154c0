/*
 * Hands out facts about the build as strings and URLs made from compile-time text. The PLUMET_*
 * macros must each expand to a string literal, since QStringLiteral takes nothing else.
 */
#include "shell/AppInfo.h"

namespace AppInfo {

QString name() {
    return QStringLiteral("Plumet");
}
QString version() {
    return QStringLiteral(PLUMET_VERSION);
}
QString buildNumber() {
    return QStringLiteral(PLUMET_BUILD_NUMBER);
}
QString identifier() {
    return QStringLiteral(PLUMET_IDENTIFIER);
}
QString makerName() {
    return QStringLiteral("Harrowmark");
}
QString copyright() {
    return QStringLiteral(PLUMET_COPYRIGHT);
}

QUrl websiteURL() {
    return QUrl(QStringLiteral(PLUMET_WEBSITE_URL));
}
QString updateHost() {
    return QStringLiteral(PLUMET_UPDATE_HOST);
}
QUrl helpURL() {
    return QUrl(QStringLiteral(PLUMET_HELP_URL));
}
QUrl reportIssueURL() {
    return QUrl(QStringLiteral(PLUMET_REPORT_ISSUE_URL));
}
QUrl privacyPolicyURL() {
    return QUrl(QStringLiteral(PLUMET_PRIVACY_URL));
}
QUrl termsURL() {
    return QUrl(QStringLiteral(PLUMET_TERMS_URL));
}
QString updatePublicKey() {
    return QStringLiteral(PLUMET_UPDATE_PUBLIC_KEY);
}
QUrl changelogFeedURL() {
    // The scheme and path are added here, so updateHost must be a bare host name; one with its own
    // scheme would give a doubled one.
    return QUrl(QStringLiteral("https://") + updateHost() + QStringLiteral("/plumet/changelog.json"));
}

}  // namespace AppInfo
