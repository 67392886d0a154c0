#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>

// The About tab's texts and links.
namespace AboutTabModel {

// "Version <version> (<build>)", an em dash for a missing part.
QString versionLine(const QString& version, const QString& build);
// The build's copyright line, else "© <year> Harrowmark".
QString copyrightLine(const QString& copyright, const QDate& today = QDate::currentDate());
QString description();

struct Link {
    QString title;
    QUrl url;
};
// Plumet on the maker's site, release notes, privacy policy.
QList<Link> links();

}  // namespace AboutTabModel
