/*
 * Turns a name template into a single file name and then into a path where nothing exists yet.
 * expand fills in the tokens and may leave counterMark in its result; firstFree takes that name
 * with a folder, puts a number in place of the mark or adds one before the extension, and asks
 * isTaken about each candidate. oneComponent and fitted hold names to the byte limit along the
 * way. No state is kept between calls, so what firstFree returns depends only on its arguments and
 * the disk.
 */
#include "batch/OutputFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace OutputFileName {

namespace {

// Measured on the UTF-8 form, not in QString units: "é" is one unit but two bytes.
constexpr qsizetype kMaxNameBytes = 255;
const QString kCounter = u"{counter}"_s;

}  // namespace

QString stem(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // "a.tar.gz" gives "a.tar"; ".png" has its dot at 0 and stays whole, as does a name without a
    // dot (-1).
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
    // "." and ".." are directory entries, not usable file names.
    if (safe.isEmpty() || safe.count(u'.') == safe.size()) return fallback;
    if (safe.toUtf8().size() <= kMaxNameBytes) return safe;
    const QString ext = extension(safe);
    const QString tail = ext.isEmpty() ? QString() : u"."_s + ext;
    QString head = ext.isEmpty() ? safe : stem(safe);
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    // An extension that fills the limit leaves no byte for the stem, so it cannot be kept.
    if (room < 1) return fallback;
    // Drop whole characters (never half a surrogate pair) until it fits.
    while (!head.isEmpty() && head.toUtf8().size() > room) {
        head.chop(1);
        // The chop above took the low half of a pair, so its high half has to go too.
        if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    }
    return head.isEmpty() ? fallback : head + tail;
}

QString expand(const QString& fileTemplate, const Tokens& tokens, const QString& fallback) {
    // Only the template's own "{counter}" counts, not one a token brings in.
    const auto literal = [](QString value) { return value.replace(counterMark, u'_'); };
    QString name = fileTemplate;
    // Marked before any token goes in, so a source named "a{counter}" keeps that text literally
    // and starts no numbering.
    name.replace(kCounter, QString(counterMark));
    name.replace(u"{name}"_s, literal(tokens.name));
    name.replace(u"{ext}"_s, u"svg"_s);
    name.replace(u"{date}"_s, literal(tokens.date));
    name.replace(u"{time}"_s, literal(tokens.time));
    name.replace(u"{preset}"_s, literal(tokens.preset));
    name.replace(u"{optimizer}"_s, literal(tokens.optimizer));
    // Done after the tokens, so a slash inside a preset name is replaced as well.
    name.replace(u'/', u'_');
    name.replace(QChar(u'\0'), u'_');
    if (name.isEmpty() || name.count(u'.') == name.size()) return fallback;
    // Each numbered candidate is fitted to the limit on its own.
    if (name.contains(counterMark)) return name;
    if (!name.contains(u'.')) name += u".svg"_s;
    return oneComponent(name, fallback);
}

bool isTaken(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; isSymLink catches that case.
    return info.exists() || info.isSymLink();
}

namespace {

// As withNumber, an extensionless name taking ".svg".
QString numbered(const QString& name, qint64 n) {
    return withNumber(extension(name).isEmpty() ? name + u".svg"_s : name, n);
}

}  // namespace

QString fitted(QString head, const QString& tail) {
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    while (!head.isEmpty() && head.toUtf8().size() > room) {
        head.chop(1);
        if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    }
    return head + tail;
}

QString withNumber(const QString& name, qint64 n) {
    const QString ext = extension(name);
    // Put together, never read as a pattern: names may hold "%1".
    QString tail = u" ("_s + QString::number(n) + u')';
    // The extension belongs to the tail, so only the stem is cut. For n = 2 and "svg" the tail "
    // (2).svg" takes 8 bytes and leaves 247 for the stem.
    if (!ext.isEmpty()) tail += u'.' + ext;
    return fitted(ext.isEmpty() ? name : stem(name), tail);
}

QString firstFree(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (name.contains(counterMark)) {
        QString previous;
        for (qint64 n = 1;; ++n) {
            QString candidate = name;
            candidate.replace(counterMark, QString::number(n));
            if (!candidate.contains(u'.')) candidate += u".svg"_s;
            // The fallback holds n itself, such as "3.svg", so an unusable name still changes from
            // round to round.
            candidate = oneComponent(candidate, QString::number(n) + u".svg"_s);
            // Cut so short that the number went: count in the other form.
            if (candidate == previous) candidate = numbered(candidate, n);
            previous = candidate;
            const QString path = dir.filePath(candidate);
            if (!isTaken(path)) return path;
        }
    }
    // The unnumbered name comes first, giving "a.svg", then "a (1).svg", then "a (2).svg".
    const QString first = dir.filePath(name);
    if (!isTaken(first)) return first;
    for (qint64 n = 1;; ++n) {
        const QString path = dir.filePath(numbered(name, n));
        if (!isTaken(path)) return path;
    }
}

QString sourceFolder(const QString& sourcePath) {
    const QString folder = QFileInfo(sourcePath).absolutePath();
    // Both paths are cleaned so they compare as text. The added slash keeps a sibling such as
    // "/tmp/app-old" from matching the root "/tmp/app".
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
