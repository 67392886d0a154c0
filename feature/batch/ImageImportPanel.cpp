#include "batch/ImageImportPanel.h"

#include "batch/FileQueue.h"
#include "batch/URLExpander.h"
#include "shell/Log.h"

using namespace Qt::StringLiterals;

namespace ImageImportPanel {

QStringList allowedExtensions() {
    // "tif" is left out: the expander does not take it.
    return {u"png"_s, u"jpg"_s,  u"jpeg"_s, u"tiff"_s, u"bmp"_s,
            u"gif"_s, u"heic"_s, u"webp"_s, u"zip"_s,  u"svg"_s};
}

QStringList nameFilters() {
    QStringList patterns;
    for (const QString& extension : allowedExtensions()) {
        // File dialogs match patterns case-sensitively here: "*.[pP][nN][gG]".
        QString pattern = u"*."_s;
        for (const QChar c : extension) pattern += u'[' + c.toLower() + c.toUpper() + u']';
        patterns.append(pattern);
    }
    return {u"Images, folders and zip files (%1)"_s.arg(patterns.join(u' '))};
}

void handleSelection(bool accepted, const QList<QUrl>& urls, FileQueue& queue) {
    if (!accepted) return;
    const QList<QUrl> files = URLExpander::expand(urls);
    qCDebug(Log::files()).noquote()
        << u"Open panel selected %1 items -> %2 files"_s.arg(urls.size()).arg(files.size());
    queue.addFiles(files);
}

void handleSelection(bool accepted, const QList<QUrl>& urls) {
    handleSelection(accepted, urls, FileQueue::shared());
}

}  // namespace ImageImportPanel
