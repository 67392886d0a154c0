#include "Registration.h"

#include <QApplication>
#include <QImage>

#include "PlumetApp.h"
#include "batch/FileQueue.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/URLExpander.h"
#include "preview/views/PreviewWindow.h"
#include "settingswindow/BookmarkFolderService.h"
#include "settingswindow/DockIconPickerModel.h"
#include "settingswindow/GeneralTabModel.h"
#include "settingswindow/OptimizerTabModel.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/SettingsWindowModel.h"
#include "settingswindow/views/SettingsWindow.h"
#include "shell/AppEvents.h"
#include "shell/Resources.h"
#include "shell/SettingsNavigator.h"
#include "shell/SettingsStore.h"
#include "shell/views/StandInWindows.h"

namespace {

QWidget* makeStandInMainWindow() {
    auto* window = new StandInMainWindow([] { FileQueue::shared().markReady(); });
    QObject::connect(&AppEvents::shared(), &AppEvents::dockDroppedFiles, window,
                     &StandInMainWindow::addFiles);
    return window;
}

QImage iconAsset(const QString& assetName) {
    const QString path = Resources::dataFile(QStringLiteral("icons/%1.png").arg(assetName));
    return path.isEmpty() ? QImage() : QImage(path);
}

QWidget* makeSettingsWindow() {
    SettingsStore& store = SettingsStore::shared();
    static BookmarkFolderService folders(SecurityScopedBookmarkManager::shared());
    auto* window = new SettingsWindowModel(store);
    auto* general = new GeneralTabModel(store, folders,
                                        [] { SettingsNavigator::shared().didJustSelectCustomFolder = true; });
    auto* optimizer = new OptimizerTabModel(store);
    auto* presets = new PresetsTabModel(store, *window);
    auto* icons = new DockIconPickerModel(store, iconAsset, [](const QImage& image) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    });
    auto* view = new SettingsWindow({window, general, optimizer, presets, icons}, nullptr);
    for (QObject* model :
         {static_cast<QObject*>(window), static_cast<QObject*>(general), static_cast<QObject*>(optimizer),
          static_cast<QObject*>(presets), static_cast<QObject*>(icons)})
        model->setParent(view);
    return view;
}

}  // namespace

void registerParts(PlumetApp& app) {
    // URL expansion and the file queue.
    app.delegate().setFileIntake({[](const QList<QUrl>& urls) { return URLExpander::expand(urls); },
                                  [](const QList<QUrl>& files) { FileQueue::shared().addFiles(files); },
                                  [] { URLExpander::cleanup(); }});
    // The main window.
    app.windows().setMainWindowFactory(makeStandInMainWindow);
    // Preview windows.
    app.windows().setPreviewWindowFactory(
        [](const std::optional<QUuid>& id) { return new PreviewWindow(id); });
    // The Settings window.
    app.windows().setSettingsWindowFactory(makeSettingsWindow);
    // The maker's app catalogue.
    app.setCatalogueLoader([] {});
}
