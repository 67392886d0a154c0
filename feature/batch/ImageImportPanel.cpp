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
    // The main window's intake expands folders and archives off the GUI
    // thread and tells the user what it could not take.
    qCDebug(Log::files()).noquote() << u"Open panel selected %1 items"_s.arg(urls.size());
    queue.addFiles(urls);
}

void handleSelection(bool accepted, const QList<QUrl>& urls) {
    handleSelection(accepted, urls, FileQueue::shared());
}

}  // namespace ImageImportPanel
