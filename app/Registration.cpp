/*
 * Plugs the concrete windows, dialogs, menus and services into the application object, mostly as
 * callbacks that run when the application asks for them. The promotion controller and the main
 * window's model are the exception: they are created during registration and belong to the
 * application, so a main view is only a face on state that exists without it. The Settings window
 * works the other way round, with its models made together with the view and then owned by it.
 */
#include "Registration.h"

#include <QApplication>
#include <QImage>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/AppsListModel.h"
#include "KilnApps/AppsLoader.h"
#include "KilnApps/views/KilnAppsMenu.h"
#include "KilnChangelog/views/ChangelogWindowPresenter.h"
#include "PlumetApp.h"
#include "batch/AppSandbox.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileQueue.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/URLExpander.h"
#include "batch/views/BatchDialogs.h"
#include "batch/views/ImageImportDialog.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/MainWindowActions.h"
#include "preview/views/PreviewWindow.h"
#include "promotion/CrossPromotionManager.h"
#include "promotion/PromoBannerController.h"
#include "settingswindow/BookmarkFolderService.h"
#include "settingswindow/DockIconPickerModel.h"
#include "settingswindow/GeneralTabModel.h"
#include "settingswindow/OptimizerTabModel.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/SettingsWindowModel.h"
#include "settingswindow/views/AboutTab.h"
#include "settingswindow/views/OurAppsTab.h"
#include "settingswindow/views/SettingsWindow.h"
#include "shell/AppEvents.h"
#include "shell/AppInstallLocation.h"
#include "shell/DockIcons.h"
#include "shell/MakerLinks.h"
#include "shell/PlumetChangelog.h"
#include "shell/SettingsNavigator.h"
#include "shell/SettingsStore.h"
#include "shell/UpdateCheckBridge.h"
#include "shell/views/MenuBuilder.h"

namespace {

// The main window's model lives for the process and listens for opened
// files from the start, so none is lost while the window is hidden.
MainViewModel& makeMainViewModel(PromoBannerController& promotions, QObject* owner) {
    // Starts from the application's standard set. The hooks below replace single entries and must
    // be assigned before the set is moved into the model.
    MainViewModel::Services services = MainViewModel::Services::application();
    // The controller is captured by reference, so it must be alive whenever the model calls this
    // hook or the next one.
    services.filesAdded = [&promotions](const QStringList& paths) { promotions.filesAdded(paths); };
    services.completedCountRose = [&promotions](qint64 before, qint64 after) {
        promotions.completedCountChanged(before, after);
    };
    // Asked when the model calls it, not during registration. Every status other than installed
    // counts as needing the notice, including one added to the enum later.
    services.needsInstallLocationNotice = [] {
        return AppInstallLocation::launchStatus() != AppInstallLocation::Status::installed;
    };
    return *new MainViewModel(SettingsStore::shared(), AsyncImageProcessingQueue::shared(),
                              std::move(services), owner);
}

QWidget* makeSettingsWindow() {
    SettingsStore& store = SettingsStore::shared();
    // Static, so the one service is made on the first call and serves every later Settings window;
    // the general model refers to it and does not own it.
    static BookmarkFolderService folders(SecurityScopedBookmarkManager::shared());
    auto* window = new SettingsWindowModel(store);
    // The flag lives on the shared navigator, so code outside this window can tell that a folder
    // is being chosen.
    auto* general = new GeneralTabModel(
        store, folders, [](bool choosing) { SettingsNavigator::shared().isChoosingCustomFolder = choosing; });
    auto* optimizer = new OptimizerTabModel(store);
    auto* presets = new PresetsTabModel(store, *window);
    // Sets the application-wide default icon, which reaches every window that has none of its own.
    auto* icons = new DockIconPickerModel(
        store, DockIcons::applicationLookup().namedAsset,
        [](const QImage& image) { QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image))); });
    auto* appsList =
        new AppsListModel(AppsCatalog::shared(), QStringLiteral("plumet"), AppsLoader::defaultFeedURL());
    auto* apps = new OurAppsTab(*appsList);
    auto* view = new SettingsWindow({window, general, optimizer, presets, icons}, apps);
    UpdateCheckBridge& bridge = UpdateCheckBridge::shared();
    AboutTab* about = view->aboutTab();
    // The signal connected next reports only changes, so the current state has to be copied over
    // once by hand.
    about->setCanCheck(bridge.canCheck());
    // With the tab as receiver, Qt drops this connection when the tab is destroyed, and the shared
    // bridge keeps no link to a closed window.
    QObject::connect(&bridge, &UpdateCheckBridge::canCheckChanged, about, &AboutTab::setCanCheck);
    QObject::connect(about, &AboutTab::checkForUpdatesRequested, &bridge,
                     [&bridge] { bridge.checkForUpdates(); });
    // The view needs the models in its constructor, so they start without a parent and are adopted
    // here. A model added above must join this list, or it outlives the window. The casts give the
    // braced list a single element type.
    for (QObject* model :
         {static_cast<QObject*>(window), static_cast<QObject*>(general), static_cast<QObject*>(optimizer),
          static_cast<QObject*>(presets), static_cast<QObject*>(icons), static_cast<QObject*>(appsList)})
        model->setParent(view);
    return view;
}

}  // namespace

void registerParts(PlumetApp& app) {
    // The file queue; the main window's intake expands folders and archives
    // off the GUI thread and reports what it could not take.
    app.delegate().setFileIntake(
        {{},
         [](const QList<QUrl>& files) { FileQueue::shared().addFiles(files); },
         [] { URLExpander::cleanup(); },
         [](const QList<QUrl>& files, const std::function<void(const QString&)>& answer) {
             FileQueue::shared().addFiles(files, answer);
         }});
    // The Open panel.
    app.setImportPanel([&app] { ImageImportDialog::present(app.windows().mainWindow()); });
    // The main window.
    auto* promotions = new PromoBannerController(CrossPromotionManager::shared(), &app);
    MainViewModel& mainModel = makeMainViewModel(*promotions, &app);
    // The application presents the install-location notice; the window's
    // permission check waits behind it.
    QObject::connect(&app, &PlumetApp::installLocationNoticeClosed, &mainModel,
                     [&mainModel] { mainModel.setShowingInstallLocationNotice(false); });
    // The local pointer is copied, while the captured reference names the model itself, so both
    // stay usable after registration returns.
    app.windows().setMainWindowFactory([&mainModel, promotions] {
        auto* view = new MainView(mainModel, promotions);
        view->setSelectFilesAction([view] { ImageImportDialog::present(view); });
        MainWindowActions::install(*view);
        // Screenshots draw the drop highlight without a real drag.
        if (SettingsStore::shared().boolValue(QStringLiteral("debugShowDropOverlay")))
            mainModel.setDragging(true);
        return view;
    });
    // The window is looked up for each dialog, because none has been built yet at this point.
    BatchDialogs::install([&app] { return app.windows().mainWindow(); });
    // Preview windows.
    app.windows().setPreviewWindowFactory(
        [](const std::optional<QUuid>& id) { return new PreviewWindow(id); });
    // The Settings window.
    app.windows().setSettingsWindowFactory(makeSettingsWindow);
    // What's New.
    PlumetChangelog::setPresenterFactory([](const QString& name, const QUrl&) {
        // The URL passed in is ignored; the feed address comes from the maker's links.
        return std::make_unique<ChangelogWindowPresenter>(name, MakerLinks::changelogFeed());
    });
    // "More Apps from Harrowmark".
    MenuBuilder::setMoreAppsMenuFactory(
        [](const QString& currentApp, const QString& title, QWidget* parent) -> QMenu* {
            return new KilnAppsMenu(currentApp, title, parent);
        });
    // The folder bookmarks (Clear All Settings).
    app.setBookmarkClearing([] { SecurityScopedBookmarkManager::shared().clearAllBookmarks(); });
    // Whether the process runs sandboxed.
    app.setSandboxed([] { return AppSandbox::isSandboxed(); });
    // The maker's app catalogue.
    app.setCatalogueLoader([] { AppsCatalog::shared().loadIfNeeded(AppsLoader::defaultFeedURL()); });
}
