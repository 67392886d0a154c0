/*
 * Wires one main window to the view model, queue and export services behind it. Setup runs once
 * per window from the public entry point, which settles the services first and then builds the
 * toolbar, footer, list hooks, sheets and export command in turn. User actions travel from a
 * widget through a stored callback into the window's model; state comes back through change
 * signals, usually with one direct call first so that the current value is not missed. The
 * callbacks hold the model by reference, so it must outlive whatever can still call them.
 */
#include "mainwindow/views/MainWindowActions.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>

#include "batch/AppSandbox.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ExportCoordinator.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "mainwindow/MainBatchActions.h"
#include "mainwindow/MainToolbarModel.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/ResultActions.h"
#include "mainwindow/ResultsFooterModel.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/SavePermissionOnboardingModel.h"
#include "mainwindow/SuitabilityWarningSheetModel.h"
#include "mainwindow/views/ExportPanel.h"
#include "mainwindow/views/ExportProgressSheet.h"
#include "mainwindow/views/MainToolbar.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/ResultsFooter.h"
#include "mainwindow/views/ResultsList.h"
#include "mainwindow/views/SavePermissionOnboardingView.h"
#include "mainwindow/views/SuitabilityWarningSheet.h"
#include "shell/ExportActionSlot.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

using namespace Qt::StringLiterals;

namespace MainWindowActions {

namespace {

// Joins the toolbar's model to the window's model in both directions: the callbacks carry clicks
// to the window, and the connections below carry expansion progress, presets and the
// pending-settings flag back.
void installToolbar(MainView& view, ExportCoordinator& coordinator) {
    MainViewModel& model = view.model();
    auto* toolbar = new MainToolbarModel(model.queue(), coordinator, model.store(), &view);
    MainToolbarModel::Actions actions;
    actions.reprocessAll = [&model] { model.reprocessAll(); };
    // No profile is given here, whereas the export command in installExportAction passes on the
    // one it receives.
    actions.exportAll = [&model] { model.exportAll(std::nullopt); };
    actions.addImages = [&view] { view.selectFiles(); };
    actions.clearSelection = [&model] { model.setSelection({}); };
    actions.clearPendingSettingsChange = [&model] { model.setHasPendingSettingsChange(false); };
    actions.cancelExpansion = [&model] { model.cancelExpansions(); };
    toolbar->setActions(std::move(actions));
    // Both values are read afresh on either signal, so the toolbar gets the running flag and the
    // progress as a pair, whichever of them changed.
    const auto followExpansion = [toolbar, &model] {
        toolbar->setExpansion(model.isExpanding(), model.expansionProgress());
    };
    // Signals report only later changes, so an expansion already running when the window is built
    // has to be picked up by hand.
    followExpansion();
    QObject::connect(&model, &MainViewModel::isExpandingChanged, toolbar, followExpansion);
    QObject::connect(&model, &MainViewModel::expansionProgressChanged, toolbar, followExpansion);
    // The presets and the pending flag are seeded in the same way before their signals are
    // connected. The toolbar model is the context of each connection, so these stop when it is
    // destroyed.
    toolbar->setCustomPresets(model.customPresets());
    toolbar->setHasPendingSettingsChange(model.hasPendingSettingsChange());
    QObject::connect(&model, &MainViewModel::customPresetsChanged, toolbar,
                     [toolbar, &model] { toolbar->setCustomPresets(model.customPresets()); });
    QObject::connect(&model, &MainViewModel::hasPendingSettingsChangeChanged, toolbar, [toolbar, &model] {
        toolbar->setHasPendingSettingsChange(model.hasPendingSettingsChange());
    });
    new MainToolbar(*toolbar, view.toolbarArea());
}

void installFooter(MainView& view, SecurityScopedBookmarkManager& bookmarks) {
    MainViewModel& model = view.model();
    // The footer widget keeps a reference to this model, so the model must exist for as long as
    // the widget can refresh.
    auto* footer = new ResultsFooterModel(model.queue(), model.store(), bookmarks, &view);
    view.footerArea()->addWidget(new ResultsFooter(*footer));
}

// Fills in the hooks that the results list calls for its commands. They are written through a
// reference into the list model itself, so they take effect without being handed back.
void installListActions(MainView& view) {
    MainViewModel& model = view.model();
    ResultsListModel::Hooks& hooks = view.listModel().hooks();
    hooks.onReprocess = [&model](const ProcessingTaskPtr& task) { model.reprocess(task); };
    hooks.onReoptimize = [&model](const ProcessingTaskPtr& task) { model.reoptimize(task); };
    hooks.onReprocessAll = [&model] { model.reprocessAll(); };
    hooks.copySVGCode = [](const ProcessingTaskPtr& task) {
        // A null task is ignored here because the call below dereferences it.
        if (task) ResultActions::copySVGCode(*task);
    };
    // An export may finish after the window has gone, so the list is held by a guarded pointer and
    // not by a plain one.
    QPointer<ResultsList> list = view.resultsList();
    hooks.saveAs = [&model, list](const ProcessingTaskPtr& task) {
        // The export finishes asynchronously. Passing the list as context runs the continuation in
        // the list's thread, where it may touch widgets. The result is an optional message: an
        // empty optional shows nothing, a filled one is shown as a save error.
        ResultsListModel::exportTask(task, model.queue())
            .then(list, [list](const std::optional<QString>& failure) {
                if (failure && list) list->showSaveError(*failure);
            });
    };
}

// The menu bar's Quit, if the window has one.
QAction* quitAction(MainView& window) {
    // QMainWindow creates an empty menu bar when there is none, so this pointer can be used
    // directly and the loops simply find nothing.
    QMenuBar* bar = window.menuBar();
    for (QMenu* menu : bar->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->menuRole() == QAction::QuitRole) return action;
    // Null is a normal answer, and the caller then adds no action to its sheet.
    return nullptr;
}

// After the permission sheet was dismissed: where automatic saves go now.
void tellWhereFilesGo(MainView& window) {
    // An empty notice means there is nothing to tell, and no box is made.
    const QString notice = window.model().permissionDismissedNotice();
    if (notice.isEmpty()) return;
    auto* box = new QMessageBox(QMessageBox::Information, u"Plumet"_s, notice, QMessageBox::Ok);
    box->setObjectName(u"SaveFolderFallbackNotice"_s);
    // The box goes through the window's sheet queue, so it waits its turn if another sheet is
    // still up, such as the permission sheet that led to it.
    window.presentSheet(box);
}

// Registers two factories and creates no dialog yet. Each runs when the window needs its sheet, so
// the tasks, save location and sandbox state are read at that moment and not at installation.
void installSheets(MainView& view, SecurityScopedBookmarkManager& bookmarks,
                   std::function<bool()> isSandboxed) {
    view.setSuitabilitySheet([](MainView& window) -> QDialog* {
        MainViewModel& model = window.model();
        SuitabilityWarningSheetModel::Callbacks callbacks;
        callbacks.onConvertAnyway = [&model] { model.convertAnyway(); };
        callbacks.onSkip = [&model] { model.skipPoorCandidates(); };
        callbacks.onSuppress = [&model] { model.suppressSuitabilityWarning(); };
        auto* sheetModel = new SuitabilityWarningSheetModel(model.poorCandidates(), callbacks);
        // The candidates can change while the sheet is open, so the list given at construction is
        // replaced on each change. The connection ends with the sheet model.
        QObject::connect(&model, &MainViewModel::poorCandidatesChanged, sheetModel,
                         [sheetModel, &model] { sheetModel->setTasks(model.poorCandidates()); });
        return new SuitabilityWarningSheet(sheetModel);
    });
    // The sandbox test is copied into the factory because the parameter is gone by the time it
    // runs. The bookmarks are held by reference and must live as long as the factory.
    view.setPermissionSheet([&bookmarks, isSandboxed](MainView& window) -> QDialog* {
        MainViewModel& model = window.model();
        SettingsStore& store = model.store();
        SavePermissionOnboardingModel::Callbacks callbacks;
        // Declining falls back to asking for every file.
        callbacks.onCancel = [&store] { StoredSettings::saveLocation.write(store, u"ask"_s); };
        // Dismissed: the location stays; the user learns where files go now.
        QPointer<MainView> shown(&window);
        // The callback may run when the window no longer exists, and the guarded pointer then
        // turns it into no action.
        callbacks.onDismiss = [shown] {
            if (shown) tellWhereFilesGo(*shown);
        };
        auto* sheet = new SavePermissionOnboardingView(new SavePermissionOnboardingModel(
            model.saveLocation(), StoredSettings::customSavePath.read(store), isSandboxed(), store, bookmarks,
            callbacks));
        // The question never holds the rest of the application: the window
        // and its menus stay usable, and Quit works from the sheet too.
        sheet->setProperty(MainView::nonModalSheetProperty, true);
        // The action is shared with the menu bar, not copied, so its shortcut and its enabled
        // state are the same in both places.
        if (QAction* quit = quitAction(window)) sheet->addAction(quit);
        // QDialog emits finished whether it is accepted or rejected, so either way out lowers the
        // model's flag. If it stayed up, the model would go on reporting a question that is no
        // longer shown.
        QObject::connect(sheet, &QDialog::finished, &model,
                         [&model] { model.setShowingPermissionOnboarding(false); });
        return sheet;
    });
}

// The File menu's export commands call the window's export-all while a
// finished result exists, and have nothing to call otherwise.
void installExportAction(MainView& view) {
    MainViewModel& model = view.model();
    // A slot already attached to the window is reused, so a second one is created only when none
    // is found.
    auto* slot = view.findChild<ExportActionSlot*>();
    if (!slot) slot = new ExportActionSlot(&view);
    QPointer<ExportActionSlot> guarded(slot);
    const auto follow = [guarded, &model](bool canExport) {
        // The slot could be deleted separately from the model whose signal calls this, hence the
        // check before use.
        if (!guarded) return;
        if (!canExport) {
            // Clearing the action, instead of leaving one that does nothing, is how the slot
            // expresses that there is nothing to export.
            guarded->setAction(std::nullopt);
            return;
        }
        guarded->setAction(ExportAction{
            [&model](const std::optional<ExportProfile>& profile) { model.exportAll(profile); }});
    };
    // Sets the starting state. Without it the slot would keep its old action until canExport next
    // changed.
    follow(model.batchActions().canExport());
    QObject::connect(&model.batchActions(), &MainBatchActions::canExportChanged, slot, follow);
}

}  // namespace

// Resolves each service to the one given or to the shared default, then runs the installers. The
// coordinator and bookmarks are kept by reference beyond this call, so those passed in must
// outlive the window's parts.
void install(MainView& view, Services services) {
    ExportCoordinator& coordinator =
        services.coordinator ? *services.coordinator : ExportCoordinator::shared();
    SecurityScopedBookmarkManager& bookmarks =
        services.bookmarks ? *services.bookmarks : SecurityScopedBookmarkManager::shared();
    // An empty std::function tests false, so leaving the field unset selects the real sandbox
    // check. A caller can supply its own to fix the answer.
    std::function<bool()> isSandboxed =
        services.isSandboxed ? services.isSandboxed : std::function<bool()>(&AppSandbox::isSandboxed);
    // Panels set earlier are kept, so a caller wanting its own must install them before the first
    // window is set up. The static object is built on the first pass through this branch and lasts
    // until the process ends, which keeps the shared pointer valid.
    if (!ExportPanels::shared()) {
        // One set of panels for the process, modal on the window in use.
        static ExportPanel panels;
        ExportPanels::setShared(&panels);
    }
    // The window's model outlives the window and serves every main window.
    if (services.coordinator) view.model().setExportServices(coordinator, nullptr);
    installToolbar(view, coordinator);
    installFooter(view, bookmarks);
    installListActions(view);
    installSheets(view, bookmarks, std::move(isSandboxed));
    installExportAction(view);
    // The export sheets are shown through the window's presenter, so they take turns with the
    // suitability and permission sheets instead of opening over them.
    ExportProgressSheet::follow(coordinator, &view, [&view](QDialog* sheet) { view.presentSheet(sheet); });
}

}  // namespace MainWindowActions
