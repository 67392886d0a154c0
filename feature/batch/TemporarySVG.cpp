/*
 * Turns SVG bytes into a local file URL, or none when the folder or the write fails. One path is
 * repeatable: the result's id and display name give the same target each time, so a matching copy
 * is reused. The other draws a fresh UUID per call and so compares nothing. Both secure the folder
 * before they touch the target.
 */
#include "batch/TemporarySVG.h"

#include <QFile>
#include <QFileInfo>

#include "batch/FileError.h"
#include "batch/OutputFileName.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

namespace {

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// "<id>-<display name>", the name shortened (never the extension) to fit a
// file name's 255 bytes.
QString copyName(const QUuid& id, const QString& displayName) {
    const QString name = TemporarySVG::fileNameComponent(displayName);
    const QString ext = OutputFileName::extension(name);
    const QString tail = ext.isEmpty() ? QString() : u"."_s + ext;
    // "my cat.svg" gives the stem "my_cat" and the tail ".svg"; the tail travels separately so
    // that shortening cannot cut it.
    return OutputFileName::fitted(uuidText(id) + u'-' + (ext.isEmpty() ? name : OutputFileName::stem(name)),
                                  tail);
}

// The folder and the private root above it, made 0700 and checked.
bool ensureCopiesFolder(const QString& folder) {
    const QString parent = QFileInfo(folder).path();
    // Parent first, and only when it is the private root: a folder elsewhere leaves its parent
    // untouched.
    if (parent == TempDirectoryManager::privateRootPath() &&
        !TempDirectoryManager::ensurePrivateFolder(parent))
        return false;
    return TempDirectoryManager::ensurePrivateFolder(folder);
}

bool holds(const QString& path, const QByteArray& data) {
    QFile file(path);
    // The cheap checks come first: a missing file, a non-regular one or a different length answers
    // false without reading.
    if (!QFileInfo(path).isFile() || file.size() != data.size() || !file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == data;
}

}  // namespace

namespace TemporarySVG {

QString copiesFolderPath() {
    return TempDirectoryManager::privateRootPath() + u"/QuickLook"_s;
}

QString fileNameComponent(const QString& displayName) {
    QString name = displayName;
    // A NUL would end the path early in system calls. "a b/c.svg" becomes "a_b_c.svg".
    name.replace(u' ', u'_').replace(u'/', u'_').replace(QChar(0), u'_');
    return name;
}

}  // namespace TemporarySVG

std::optional<QUrl> temporarySVGURL(const QUuid& id, const QUrl& originalURL, const QByteArray& vectorData,
                                    const std::optional<QUrl>& savedPath, const QString& folder) {
    const bool hasSavedPath = savedPath && savedPath->isLocalFile();
    // Existence alone decides here; the saved file's bytes are not compared with `vectorData`.
    if (hasSavedPath && QFileInfo::exists(savedPath->toLocalFile())) return *savedPath;

    // Only the last suffix is replaced: "photo.final.png" gives "photo.final.svg".
    const QString displayName = hasSavedPath
                                    ? QFileInfo(savedPath->toLocalFile()).fileName()
                                    : QFileInfo(originalURL.toLocalFile()).completeBaseName() + u".svg"_s;
    const QString target = folder + u'/' + copyName(id, displayName);
    if (!ensureCopiesFolder(folder)) return std::nullopt;
    // A result optimized again keeps its id: an outdated copy is replaced.
    if (!holds(target, vectorData) && writeFileAtomically(target, vectorData)) return std::nullopt;
    return QUrl::fromLocalFile(target);
}

std::optional<QUrl> temporarySVGURL(const ProcessedImage& result, const QString& folder) {
    return temporarySVGURL(result.id, result.originalURL, result.vectorData, result.savedPath, folder);
}

std::optional<QUrl> writeTemporarySVG(const QByteArray& data, const QString& name, const QString& folder) {
    const QString target = folder + u'/' + copyName(QUuid::createUuid(), name);
    if (!ensureCopiesFolder(folder)) return std::nullopt;
    // A true value from writeFileAtomically means failure.
    if (writeFileAtomically(target, data)) return std::nullopt;
    return QUrl::fromLocalFile(target);
}
