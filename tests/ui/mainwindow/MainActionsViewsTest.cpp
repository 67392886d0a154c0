/*
 * Works the export panels, the suitability sheet, the progress sheet, the failure alert and the
 * whole main view through clicks, keys and closing, then checks both the widgets and the state
 * behind them. That state is mainly the fixture's queue and settings store, which the coordinator,
 * models and views share, so tests move tasks through the queue and watch the widgets follow. Many
 * results arrive through the event loop, so the tests poll for a condition with a time limit. A
 * second fixture adds a coordinator, scripted bookmarks and a main view with its actions
 * installed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <cerrno>
#include <cstring>

#include "batch/OutputFileName.h"
#include "core/mainwindow/ActionsTestSupport.h"
#include "mainwindow/MainToolbarModel.h"
#include "mainwindow/MainViewModel.h"
#include "mainwindow/ResultsFooterModel.h"
#include "mainwindow/SuitabilityWarningSheetModel.h"
#include "mainwindow/views/ExportAccessoryView.h"
#include "mainwindow/views/ExportPanel.h"
#include "mainwindow/views/ExportProgressSheet.h"
#include "mainwindow/views/MainToolbar.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/MainWindowActions.h"
#include "mainwindow/views/ResultsFooter.h"
#include "mainwindow/views/SavePermissionOnboardingView.h"
#include "mainwindow/views/SuitabilityWarningSheet.h"
#include "shell/ExportActionSlot.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

// The main window's action views on real dialogs, offscreen. With
// $PLUMET_SHOTS_DIR set, the sheets are also saved there as pictures.
namespace {

void shoot(QWidget* widget, const QString& name) {
    plumet::test::saveShot(*widget, name + u".png"_s);
}

// Picks a profile as a user would. Setting the index from code does not make QComboBox send
// activated, which it keeps for user choices, so the signal is emitted by hand. The entry is found
// by its raw value, whatever its label or position.
void choose(ExportAccessoryView* accessory, ExportProfile profile) {
    QComboBox* picker = accessory->picker();
    const int index = picker->findData(profile.rawValue());
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

class MainActionsViews : public ::testing::Test {
protected:
    void SetUp() override { plumet::test::ensureWidgetApplication(); }

    // Queues one path under the temporary folder and completes its task, which gives the export
    // tests a result to work on. The file itself is not created here. Taking the last task relies
    // on the queue appending new ones.
    ProcessingTaskPtr finished(const QString& name) {
        fx.queue.addTasks({QUrl::fromLocalFile(temp.filePath(name))}, ConversionSettings::defaults(),
                          u"Balanced"_s, false);
        const ProcessingTaskPtr task = fx.queue.tasks().last();
        completeTask(fx.queue, task);
        return task;
    }

    QueueFixture fx;
    QTemporaryDir temp;
};

TEST_F(MainActionsViews, SavePanelNamesFollowTheProfileButKeepATypedName) {
    // The stored value decides the profile the panel opens with, and so the first suggested name:
    // "logo.svg" becomes "logo-layered.svg".
    fx.settings.store().setValue(u"exportProfile"_s, u"layered"_s);
    ExportPanel panels([] { return nullptr; }, &fx.settings.store());
    // The call returns a future straight away and leaves the dialog open, so the test can drive it
    // through currentDialog().
    auto future = panels.chooseExportFile(u"logo.svg"_s, temp.path(), std::nullopt);
    QFileDialog* dialog = panels.currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Save"_s);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), u"svg"_s);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"message"_s)->text(), u"Choose where to save the SVG"_s);
    EXPECT_EQ(ExportPanel::typedName(dialog), u"logo-layered.svg"_s);
    auto* accessory = dialog->findChild<ExportAccessoryView*>();
    ASSERT_NE(accessory, nullptr);
    EXPECT_GE(accessory->minimumWidth(), 420);
    EXPECT_EQ(accessory->picker()->currentText(), u"Layered"_s);
    shoot(dialog, u"export-save-panel"_s);

    // Each change builds the name from the original again: outline after layered gives
    // "logo-outline.svg", not "logo-layered-outline.svg", and standard adds no suffix.
    choose(accessory, ExportProfile::outline);
    EXPECT_EQ(ExportPanel::typedName(dialog), u"logo-outline.svg"_s);
    EXPECT_EQ(accessory->descriptionLabel()->text(),
              u"Outlines only, each edge once, for laser and vinyl cutters"_s);
    choose(accessory, ExportProfile::standard);
    EXPECT_EQ(ExportPanel::typedName(dialog), u"logo.svg"_s);

    // "fileNameEdit" is the object name inside Qt's own file dialog; a native dialog would have no
    // such child.
    auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_NE(name, nullptr);
    name->setText(u"poster.svg"_s);
    // The name no longer matches the last suggestion, so it counts as the user's and a new profile
    // leaves it alone. The profile still changes, as the result below shows.
    choose(accessory, ExportProfile::cutFile);
    EXPECT_EQ(ExportPanel::typedName(dialog), u"poster.svg"_s);

    // QFileDialog makes accept() protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    // The event loop has to run until the future is done, because result() on an unfinished future
    // would block this thread.
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_EQ(future.result(), ExportPanelOutcome::chosen(QDir(temp.path()).filePath(u"poster.svg"_s),
                                                          ExportProfile::cutFile));
    // Accepting replaces the stored "layered" with the profile that was selected last.
    EXPECT_EQ(fx.settings.store().stringValue(u"exportProfile"_s), u"cutFile"_s);
}

TEST_F(MainActionsViews, FolderPanelCancelLeavesTheStoredProfile) {
    ExportPanel panels([] { return nullptr; }, &fx.settings.store());
    // Nothing is stored in this test, so the preselected "Outline" can only come from the
    // argument.
    auto future = panels.chooseExportFolder(3, ExportProfile::outline);
    QFileDialog* dialog = panels.currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Export"_s);
    EXPECT_EQ(dialog->findChild<QLabel*>(u"message"_s)->text(), u"Choose a folder for the 3 exported SVGs"_s);
    EXPECT_EQ(dialog->findChild<ExportAccessoryView*>()->picker()->currentText(), u"Outline"_s);
    shoot(dialog, u"export-folder-panel"_s);
    dialog->reject();
    ASSERT_TRUE(QueueFixture::settle([&] { return future.isFinished(); }));
    EXPECT_FALSE(future.result().isChosen());
    // Checks that the key is absent, not merely that it reads as a default: choosing in a panel
    // that is then cancelled leaves no trace.
    EXPECT_FALSE(fx.settings.store().contains(u"exportProfile"_s));
}

TEST_F(MainActionsViews, SuitabilitySheetEveryWayOutSkipsExceptConvert) {
    fx.add(3);
    Suitability poor;
    poor.grade = Suitability::Grade::poor;
    poor.reason = u"Thousands of colours: this looks like a photograph or a textured image."_s;
    for (const auto& task : fx.queue.tasks()) task->setSuitability(poor);
    enum class Way { escape, closeButton, skipButton, convertTicked };
    struct Case {
        Way way;
        QStringList calls;
    };
    // The lists are exact, so a skip reported twice, once by the button and again by the closing
    // sheet, would fail. With the box ticked, suppress has to come before convert.
    const Case cases[] = {
        {Way::escape, {u"skip"_s}},
        {Way::closeButton, {u"skip"_s}},
        {Way::skipButton, {u"skip"_s}},
        {Way::convertTicked, {u"suppress"_s, u"convert"_s}},
    };
    for (const Case& c : cases) {
        QStringList calls;
        // The sheet is made on the heap because WA_DeleteOnClose deletes it; an object on the
        // stack would then be destroyed twice.
        auto* sheet = new SuitabilityWarningSheet(
            new SuitabilityWarningSheetModel(fx.queue.tasks(), {[&] { calls << u"convert"_s; },
                                                                [&] { calls << u"skip"_s; },
                                                                [&] { calls << u"suppress"_s; },
                                                                {}}));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // The cap sits on the list's parent. The first check pins the limit itself, the second
        // that the laid out height keeps to it with three tasks listed.
        EXPECT_EQ(sheet->listArea()->parentWidget()->maximumHeight(), 176);
        EXPECT_LE(sheet->listArea()->parentWidget()->height(), 176);
        if (c.way == Way::escape) {
            shoot(sheet, u"suitability-sheet"_s);
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else if (c.way == Way::closeButton) {
            sheet->close();
        } else if (c.way == Way::skipButton) {
            QTest::mouseClick(sheet->skipButton(), Qt::LeftButton);
        } else {
            sheet->stopWarningBox()->setChecked(true);
            QTest::mouseClick(sheet->convertButton(), Qt::LeftButton);
        }
        // Read straight after the input, so the callbacks have to run within the click, key press
        // or close, not from a later event.
        EXPECT_EQ(calls, c.calls);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }));
    }
}

TEST_F(MainActionsViews, ProgressSheetEscapeCancelsAndFailureWaitsForTheSheet) {
    ExportCoordinator coordinator({&fx.queue, nullptr, nullptr, &fx.settings.store()});
    QWidget window;
    window.resize(600, 400);
    window.show();
    // Attached before the export starts, so the sheet appears as a child of `window` once it does.
    ExportProgressSheet::follow(coordinator, &window);
    for (int i = 0; i < 3; ++i) finished(u"img%1.svg"_s.arg(i));
    const QString out = temp.filePath(u"out"_s);
    QDir().mkpath(out);

    ASSERT_TRUE(coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                                  ExportCoordinator::Destination::folder(out)));
    // The sheet is looked up with no wait, so it has to exist by the time start() returns. It may
    // be deleted after closing, so a QPointer holds it and the later wait tests for null before
    // asking whether it is visible.
    QPointer<ExportProgressSheet> sheet = window.findChild<ExportProgressSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Exporting 3 files\u2026"_s);
    // The count reads 1 right after the start, so it names the file being worked on and not how
    // many are finished.
    EXPECT_EQ(sheet->countLabel()->text(), u"1 of 3"_s);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Escape only asks: the sheet stays until the export has stopped.
    EXPECT_TRUE(coordinator.isExporting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isExporting(); }));
    // Fewer than three proves that the cancel took effect part way. How many got out first depends
    // on timing, so no exact number is expected.
    EXPECT_LT(coordinator.exportedURLs().size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }));

    // A failed export: the alert comes once the sheet is gone, and OK clears it.
    ASSERT_TRUE(
        coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                          ExportCoordinator::Destination::folder(temp.filePath(u"missing/deeper"_s))));
    // start() returned true although the folder does not exist: the failure comes later, through
    // failureMessage() and the alert, so the test has to wait for it.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = window.findChild<QMessageBox*>(u"ExportFailedAlert"_s)) != nullptr; }));
    EXPECT_FALSE(coordinator.isExporting());
    // An earlier sheet may still be a child of the window while it waits for deletion, so the rule
    // is that none is visible, not that none exists.
    for (auto* open : window.findChildren<ExportProgressSheet*>()) EXPECT_FALSE(open->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Export Failed"_s);
    ASSERT_TRUE(coordinator.failureMessage().has_value());
    // U+200B is the zero-width space, which gives the alert's text places to wrap. It is taken out
    // of a copy before comparing, as the coordinator's message is the plain text.
    EXPECT_EQ(alert->text().remove(QChar(0x200B)), *coordinator.failureMessage());
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.failureMessage().has_value(); }));
}

// A name too long to write is said in the system's words, and the alert
// wraps it instead of growing past the screen.
TEST_F(MainActionsViews, TheExportFailedAlertWrapsALongName) {
    ExportCoordinator coordinator({&fx.queue, nullptr, nullptr, &fx.settings.store()});
    QWidget window;
    window.resize(600, 400);
    window.show();
    ExportProgressSheet::follow(coordinator, &window);
    // The 300 characters of the target name are over the usual limit of 255 bytes for one file
    // name, so the system refuses to create it. The source name has 244 characters and stays
    // below.
    const ProcessingTaskPtr task = finished(QString(240, u'n') + u".svg"_s);
    ASSERT_TRUE(coordinator.start({task}, ExportProfile::standard,
                                  ExportCoordinator::Destination::file(temp.filePath(QString(300, u'x')))));
    QMessageBox* alert = nullptr;
    // Waits for a visible alert and not just an existing one, because the widths measured below
    // mean something only after layout.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        alert = window.findChild<QMessageBox*>(u"ExportFailedAlert"_s);
        return alert && alert->isVisible();
    }));
    // The expected ending is built from strerror() itself, so the check holds in whatever language
    // the system answers.
    EXPECT_TRUE(alert->text().endsWith(u": "_s + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))))
        << alert->text().toStdString();
    EXPECT_LT(alert->width(), 900);
    const auto* label = alert->findChild<QLabel*>(u"qt_msgbox_label"_s);
    ASSERT_NE(label, nullptr);
    // Every line fits: nothing is cut off at the right.
    EXPECT_LE(label->minimumSizeHint().width(), label->width());
    alert->button(QMessageBox::Ok)->click();
}

TEST_F(MainActionsViews, ClosingTheProgressSheetWindowStopsTheExportAndLetsItGo) {
    ExportCoordinator coordinator({&fx.queue, nullptr, nullptr, &fx.settings.store()});
    for (int i = 0; i < 3; ++i) finished(u"img%1.svg"_s.arg(i));
    ASSERT_TRUE(coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                                  ExportCoordinator::Destination::folder(temp.path())));
    // Built directly on an export that is already running, without follow(). Unlike Escape, which
    // keeps the sheet open until the export has stopped, close() is accepted at once and the stop
    // is waited for afterwards.
    ExportProgressSheet sheet(coordinator);
    sheet.show();
    // Quitting the application closes every window; a refusal would cancel the quit.
    EXPECT_TRUE(sheet.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isExporting(); }));
    EXPECT_LT(coordinator.exportedURLs().size(), 3);
}

// Adds a complete main view to the fixture. By default no save folder is known, so showing the
// view brings up the folder question; tests that don't want it set bookmarks.folder before
// view->show().
class MainWindowActionsTest : public MainActionsViews {
protected:
    void SetUp() override {
        MainActionsViews::SetUp();
        // The model asks for the custom folder through this callback, so the scripted bookmarks
        // decide whether one is found.
        MainViewModel::Services services;
        services.isSandboxed = [] { return false; };
        services.resolveCustomFolder = [this] { return bookmarks.resolveCustomFolder(); };
        model = std::make_unique<MainViewModel>(fx.settings.store(), fx.queue, services);
        view = std::make_unique<MainView>(*model);
        MainWindowActions::install(*view, {&coordinator, &bookmarks, [] { return false; }});
        view->resize(980, 600);
    }

    // Order matters: members are destroyed in reverse, so the view goes first, then the model it
    // refers to, then the bookmarks and the coordinator. The queue and settings they use belong to
    // the base class and outlive them all.
    ExportCoordinator coordinator{
        ExportCoordinator::Services{&fx.queue, nullptr, nullptr, &fx.settings.store()}};
    ScriptedBookmarks bookmarks{fx.settings.store()};
    std::unique_ptr<MainViewModel> model;
    std::unique_ptr<MainView> view;
};

TEST_F(MainWindowActionsTest, FreshSettingsAskForAFolderAndAChosenOneNamesTheFooter) {
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    SavePermissionOnboardingView* sheet = nullptr;
    // The sheet may come up some time after show(), so the current sheet is polled. The cast gives
    // null for no sheet and for a sheet of another type, and in both cases the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (sheet = qobject_cast<SavePermissionOnboardingView*>(view->currentSheet())) != nullptr;
    }));
    EXPECT_EQ(sheet->headerLabel()->text(),
              u"Plumet needs a folder it can write to before it can save files."_s);
    EXPECT_EQ(sheet->locationLabel()->text(), u"A custom folder"_s);
    EXPECT_EQ(sheet->primaryButton()->text(), u"Choose Folder\u2026"_s);
    shoot(sheet, u"permission-sheet"_s);

    QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
    // The button stays disabled while the folder choice is open, so a second click cannot ask
    // again.
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    const QString folder = temp.filePath(u"Posters"_s);
    QDir().mkpath(folder);
    // Answers the pending choice with a folder that exists by now; only then does the sheet close
    // and the location get stored.
    bookmarks.choose(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentSheet() == nullptr; }));
    EXPECT_EQ(fx.settings.store().stringValue(u"saveLocation"_s), u"custom"_s);
    auto* footer = view->findChild<ResultsFooter*>();
    ASSERT_NE(footer, nullptr);
    // The footer shows just the last part of the path, as its first entry and already selected.
    EXPECT_EQ(footer->saveLocationMenu()->itemText(0), u"Posters"_s);
    EXPECT_EQ(footer->saveLocationMenu()->currentIndex(), 0);
}

TEST_F(MainWindowActionsTest, ExportFailedWaitsForTheSheetBeforeIt) {
    bookmarks.folder = temp.path();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // A plain dialog takes the view's one sheet place, so whatever comes next has to queue behind
    // it.
    QPointer<QDialog> first = new QDialog;
    view->presentSheet(first);
    ASSERT_EQ(view->currentSheet(), first);
    finished(u"a.svg"_s);
    ASSERT_TRUE(
        coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                          ExportCoordinator::Destination::folder(temp.filePath(u"missing/deeper"_s))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.failureMessage().has_value(); }));
    // The failure is known here, but the alert could still be on its way. Handling pending events
    // gives it the chance to appear too early; without this the checks below could pass before it
    // had one.
    QCoreApplication::processEvents();
    auto* alert = view->findChild<QMessageBox*>(u"ExportFailedAlert"_s);
    EXPECT_TRUE(!alert || !alert->isVisible());
    EXPECT_EQ(view->currentSheet(), first);
    // Closing the first dialog frees the place, and the waiting alert becomes the current sheet
    // without any further call.
    first->reject();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = qobject_cast<QMessageBox*>(view->currentSheet())) != nullptr; }));
    EXPECT_EQ(alert->objectName(), u"ExportFailedAlert"_s);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.failureMessage().has_value(); }));
}

TEST_F(MainWindowActionsTest, UseAskEachTimeStoresAsk) {
    view->show();
    SavePermissionOnboardingView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (sheet = qobject_cast<SavePermissionOnboardingView*>(view->currentSheet())) != nullptr;
    }));
    QTest::mouseClick(sheet->askEachTimeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentSheet() == nullptr; }));
    EXPECT_EQ(fx.settings.store().stringValue(u"saveLocation"_s), u"ask"_s);
    // The flag in the model has to drop together with the sheet, and "ask" needs no folder, so the
    // question is settled.
    EXPECT_FALSE(model->showingPermissionOnboarding());
}

// Escape answers nothing: the location stays, held saves go on under it and
// the user is told once where they go. The sheet never blocks the window.
TEST_F(MainWindowActionsTest, EscapeKeepsTheLocationAndSaysWhereFilesGo) {
    view->show();
    SavePermissionOnboardingView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return (sheet = qobject_cast<SavePermissionOnboardingView*>(view->currentSheet())) != nullptr;
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::NonModal);
    // Automatic saves are held while the question is open, so nothing is written before there is
    // an answer.
    EXPECT_TRUE(fx.queue.areAutoSavesHeld());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QMessageBox* notice = nullptr;
    // The notice takes the same sheet place after the question has gone, and the cast to
    // QMessageBox tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (notice = qobject_cast<QMessageBox*>(view->currentSheet())) != nullptr; }));
    EXPECT_EQ(notice->objectName(), u"SaveFolderFallbackNotice"_s);
    EXPECT_TRUE(notice->text().contains(QDir::toNativeSeparators(OutputFileName::downloadsFolder())))
        << notice->text().toStdString();
    // The stored location is still "custom" although the notice names the downloads folder: the
    // fallback is used without being written to the settings.
    EXPECT_EQ(fx.settings.store().stringValue(u"saveLocation"_s), u"custom"_s);
    EXPECT_FALSE(fx.queue.areAutoSavesHeld());
    EXPECT_FALSE(model->showingPermissionOnboarding());
}

TEST_F(MainWindowActionsTest, ToolbarAndFooterFollowTheQueue) {
    // A folder that resolves keeps the permission sheet away, so the view starts with nothing on
    // top of it.
    bookmarks.folder = temp.path();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* toolbar = view->toolbarArea()->findChild<QComboBox*>(u"PresetMenu"_s);
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->currentText(), u"Balanced"_s);
    auto* bar = view->toolbarArea()->findChild<QProgressBar*>(u"BatchProgress"_s);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    fx.add(4);
    // A copy of the list keeps the indexes steady while the tasks change state.
    const auto tasks = fx.queue.tasks();
    completeTask(fx.queue, tasks[0]);
    failTask(fx.queue, tasks[1]);
    startTask(fx.queue, tasks[2]);
    startTask(fx.queue, tasks[3]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
    // One task is completed, one failed and two have just started, so two of the four are settled
    // and the bar stands at 500. The footer counts only the completed one.
    EXPECT_EQ(bar->value(), 500);
    auto* footer = view->findChild<ResultsFooter*>();
    EXPECT_EQ(footer->statValue(u"Completed"_s)->text(), u"1"_s);
    shoot(view.get(), u"main-actions-processing"_s);

    auto* exportAll = view->toolbarArea()->findChild<QAction*>(u"ExportAll"_s);
    ASSERT_NE(exportAll, nullptr);
    EXPECT_TRUE(exportAll->isEnabled());
    auto* clear = view->toolbarArea()->findChild<QAction*>(u"ClearAll"_s);
    // The counts, the model and the export action are checked straight after the trigger, so they
    // have to follow within the call; only the bar is given time.
    clear->trigger();
    EXPECT_EQ(fx.queue.totalCount(), 0);
    EXPECT_EQ(fx.queue.completedCount(), 0);
    EXPECT_FALSE(view->findChild<MainToolbarModel*>()->canExportAll());
    EXPECT_FALSE(exportAll->isEnabled());
    // The toolbar hides the bar in its next layout pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }));
}

TEST_F(MainWindowActionsTest, ExportCommandsGetTheActionWhileAResultExists) {
    ScriptedExportPanels panels;
    // Scripted panels replace the shared ones, so an export request lands in `requests` and opens
    // no dialog. The old pointer is kept and put back at the end because `panels` is a local.
    ExportPanels* previous = ExportPanels::shared();
    ExportPanels::setShared(&panels);
    auto* slot = view->findChild<ExportActionSlot*>();
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->hasAction());

    finished(u"a.png"_s);
    // One completed task is enough to give the slot its action, and it has to be there without a
    // turn of the event loop.
    EXPECT_TRUE(slot->hasAction());
    EXPECT_TRUE(slot->perform(ExportProfile::cutFile));
    ASSERT_EQ(panels.requests.size(), 1);
    // A single result still asks for a folder and not for a file name, and the profile passed to
    // perform() reaches the panel unchanged.
    EXPECT_TRUE(panels.requests[0].folder);
    EXPECT_EQ(panels.requests[0].profile, ExportProfile::cutFile);
    // A cancelled outcome ends the open request without a destination, so the queue can then be
    // cleared with no export running.
    panels.answer(0, ExportPanelOutcome::cancelled());

    fx.queue.clearAll();
    EXPECT_FALSE(slot->hasAction());
    ExportPanels::setShared(previous);
}

}  // namespace
