#include "Registration.h"

#include <QFileDialog>
#include <QFileInfo>

#include "PlumetApp.h"
#include "shell/PlumetChangelog.h"
#include "shell/views/PlainWhatsNewPresenter.h"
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

// A plain Open dialog until the batch intake's panel is wired.
void presentStandInOpenPanel(PlumetApp& app) {
    auto* dialog = new QFileDialog(app.windows().mainWindow(), QObject::tr("Open"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(
        QObject::tr("Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.bmp *.tiff *.svg *.zip)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::urlsSelected, &app,
                     [&app](const QList<QUrl>& urls) { app.openChosenFiles(urls); });
    dialog->open();
}

}  // namespace

void registerParts(PlumetApp& app) {
    FileQueueStandIn& queue = app.fileQueue();
    // URL expansion and the file queue.
    app.delegate().setFileIntake(
        {passThroughExpand, [&queue](const QList<QUrl>& files) { queue.addFiles(files); }, [] {}});
    // The Open panel.
    app.setImportPanel([&app] { presentStandInOpenPanel(app); });
    // The main window.
    app.windows().setMainWindowFactory([&queue] { return makeStandInMainWindow(queue); });
    // Preview windows and the Settings window: the window manager's stand-ins
    // until setPreviewWindowFactory / setSettingsWindowFactory are called here.
    // What's New.
    PlumetChangelog::setPresenterFactory([](const QString& name, const QUrl& feed) {
        return std::make_unique<PlainWhatsNewPresenter>(name, feed);
    });
    // "More Apps from Harrowmark": MenuBuilder::setMoreAppsMenuFactory(...) (stand-in until then).
    // The folder bookmarks (Clear All Settings).
    app.setBookmarkClearing([] {});
    // Whether the process runs sandboxed: from the environment until set here.
    // The maker's app catalogue.
    app.setCatalogueLoader([] {});
}
