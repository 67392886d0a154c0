// Names and places the file a finished task is saved to.

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/OutputFileName.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/SettingsStore.h"
#include "trace/tools/TempDirectoryManager.h"

using namespace Qt::StringLiterals;

// The name and folder come from the settings alone; only firstFree looks for existing files, so
// the same source can get a different path on a later call.
QUrl AsyncImageProcessingQueue::outputURL(const QUrl& source, const QString& presetName) const {
    const auto [folder, name] = outputPlace(source, presetName);
    return QUrl::fromLocalFile(OutputFileName::firstFree(folder, name));
}

std::pair<QString, QString> AsyncImageProcessingQueue::outputPlace(const QUrl& source,
                                                                   const QString& presetName) const {
    const SettingsStore& store = defaults();
    const QString sourcePath = source.toLocalFile();
    // Only a template's "{counter}" counts.
    const QString base =
        OutputFileName::stem(QFileInfo(sourcePath).fileName()).replace(OutputFileName::counterMark, u'_');
    // Used as it is without a template, and as the fallback when the template expands to nothing
    // usable.
    const QString plainName = base + u".svg"_s;

    // Name step.
    QString name = plainName;
    if (store.boolValue(u"useCustomFilenameTemplate"_s, false)) {
        OutputFileName::Tokens tokens;
        tokens.name = base;
        // The C locale keeps the digits plain ASCII whatever language the user runs.
        tokens.date = QLocale::c().toString(now(), u"yyyy-MM-dd"_s);
        tokens.time = QLocale::c().toString(now(), u"HH-mm-ss"_s);
        tokens.preset = presetName;
        tokens.optimizer = store.stringValue(u"svgOptimizationPreset"_s, u"balanced"_s);
        name =
            OutputFileName::expand(store.stringValue(u"filenameTemplate"_s, u"{name}"_s), tokens, plainName);
    }

    // Folder step.
    const QString location = store.stringValue(u"saveLocation"_s, u"downloads"_s);
    QString folder;
    if (location == u"alongside"_s || location == u"ask"_s) {
        folder = OutputFileName::sourceFolder(sourcePath);
    } else if (location == u"custom"_s) {
        // A folder that cannot be resolved becomes an empty string and is caught by the check
        // below.
        if (m_bookmarks) folder = m_bookmarks->resolveCustomFolder().value_or(QString());
    }
    // Serves the "downloads" setting, any unknown value, and a custom location that has no
    // bookmark manager or did not resolve.
    if (folder.isEmpty()) folder = OutputFileName::downloadsFolder();

    return {folder, name};
}
