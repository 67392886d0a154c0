/*
 * Builds the About tab's texts from the values passed in and from AppInfo; nothing is stored, so
 * each call stands alone.
 */
#include "settingswindow/AboutTabModel.h"

#include "shell/AppInfo.h"

namespace AboutTabModel {

namespace {
const QString kDash = QString(QChar(0x2014));
}

QString versionLine(const QString& version, const QString& build) {
    // A build without a number shows none rather than a placeholder.
    if (build.isEmpty()) return QStringLiteral("Version %1").arg(version.isEmpty() ? kDash : version);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version text
    // would not be replaced by the build.
    return QStringLiteral("Version %1 (%2)").arg(version.isEmpty() ? kDash : version, build);
}

QString copyrightLine(const QString& copyright, const QDate& today) {
    if (!copyright.isEmpty()) return copyright;
    return QString(QChar(0x00A9)) + u' ' + QString::number(today.year()) + u' ' + AppInfo::makerName();
}

QString description() {
    return QStringLiteral(
        "Plumet turns raster images into clean, scalable SVG on your computer, with shapewell for tracing "
        "and its "
        "own SVG optimizer for the output. Nothing is uploaded; every conversion happens locally.");
}

QList<Link> links() {
    // A path with a leading slash replaces the site's whole path when resolved, keeping scheme and
    // host; the first title takes its host from the same URL.
    const QUrl site = AppInfo::websiteURL();
    return {
        {QStringLiteral("Plumet on %1").arg(site.host()), site.resolved(QUrl(QStringLiteral("/plumet")))},
        {QStringLiteral("Release notes"), site.resolved(QUrl(QStringLiteral("/plumet/releases")))},
        {QStringLiteral("Privacy policy"), AppInfo::privacyPolicyURL()},
    };
}

}  // namespace AboutTabModel
