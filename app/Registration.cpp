#include "Registration.h"

#include <QFileInfo>

#include "PlumetApp.h"
#include "shell/views/StandInWindows.h"

namespace {

// Until the batch intake is wired: opened paths pass through as they are,
// less those that are no file.
QList<QUrl> passThroughExpand(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files.append(url);
    return files;
}

QWidget* makeStandInMainWindow(FileQueueStandIn& queue) {
    auto* window = new StandInMainWindow([&queue] { queue.markReady(); });
    QObject::connect(&queue, &FileQueueStandIn::dockDroppedFiles, window, &StandInMainWindow::addFiles);
    return window;
}

}  // namespace

void registerParts(PlumetApp& app) {
    FileQueueStandIn& queue = app.fileQueue();
    // URL expansion and the file queue.
    app.delegate().setFileIntake(
        {passThroughExpand, [&queue](const QList<QUrl>& files) { queue.addFiles(files); }, [] {}});
    // The main window.
    app.windows().setMainWindowFactory([&queue] { return makeStandInMainWindow(queue); });
    // Preview windows and the Settings window: the window manager's stand-ins
    // until setPreviewWindowFactory / setSettingsWindowFactory are called here.
    // The maker's app catalogue.
    app.setCatalogueLoader([] {});
}
