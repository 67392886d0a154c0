#include "batch/OutputFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace OutputFileName {

namespace {

constexpr qsizetype kMaxNameBytes = 255;
const QString kCounter = u"{counter}"_s;

}  // namespace

QString stem(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString extension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

QString oneComponent(const QString& name, const QString& fallback) {
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(u'\0'), u'_');
    if (safe.isEmpty() || safe.count(u'.') == safe.size()) return fallback;
    if (safe.toUtf8().size() <= kMaxNameBytes) return safe;
    const QString ext = extension(safe);
    const QString tail = ext.isEmpty() ? QString() : u"."_s + ext;
    QString head = ext.isEmpty() ? safe : stem(safe);
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    if (room < 1) return fallback;
    // Drop whole characters (never half a surrogate pair) until it fits.
    while (!head.isEmpty() && head.toUtf8().size() > room) {
        head.chop(1);
        if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    }
    return head.isEmpty() ? fallback : head + tail;
}

QString expand(const QString& fileTemplate, const Tokens& tokens, const QString& fallback) {
    QString name = fileTemplate;
    name.replace(u"{name}"_s, tokens.name);
    name.replace(u"{ext}"_s, u"svg"_s);
    name.replace(u"{date}"_s, tokens.date);
    name.replace(u"{time}"_s, tokens.time);
    name.replace(u"{preset}"_s, tokens.preset);
    name.replace(u"{optimizer}"_s, tokens.optimizer);
    name.replace(u'/', u'_');
    name.replace(QChar(u'\0'), u'_');
    if (name.isEmpty() || name.count(u'.') == name.size()) return fallback;
    // Each numbered candidate is fitted to the limit on its own.
    if (name.contains(kCounter)) return name;
    if (!name.contains(u'.')) name += u".svg"_s;
    return oneComponent(name, fallback);
}

bool isTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

namespace {

// "stem (n).ext", the stem shortened so that the whole keeps to the limit.
QString numbered(const QString& name, qint64 n) {
    const QString ext = extension(name).isEmpty() ? u"svg"_s : extension(name);
    QString base = extension(name).isEmpty() ? name : stem(name);
    const QString tail = u" (%1).%2"_s.arg(n).arg(ext);
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
    }
    return base + tail;
}

}  // namespace

QString firstFree(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (name.contains(kCounter)) {
        QString previous;
        for (qint64 n = 1;; ++n) {
            QString candidate = name;
            candidate.replace(kCounter, QString::number(n));
            if (!candidate.contains(u'.')) candidate += u".svg"_s;
            candidate = oneComponent(candidate, QString::number(n) + u".svg"_s);
            // Cut so short that the number went: count in the other form.
            if (candidate == previous) candidate = numbered(candidate, n);
            previous = candidate;
            const QString path = dir.filePath(candidate);
            if (!isTaken(path)) return path;
        }
    }
    const QString first = dir.filePath(name);
    if (!isTaken(first)) return first;
    for (qint64 n = 1;; ++n) {
        const QString path = dir.filePath(numbered(name, n));
        if (!isTaken(path)) return path;
    }
}

QString sourceFolder(const QString& sourcePath) {
    const QString folder = QFileInfo(sourcePath).absolutePath();
    const QString privateRoot = QDir::cleanPath(TempDirectoryManager::privateRootPath());
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned == privateRoot || cleaned.startsWith(privateRoot + u'/')) return downloadsFolder();
    return folder;
}

QString downloadsFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

}  // namespace OutputFileName
