/*
 * Drives a real main view with synthetic drags, clicks, key presses and model calls, then checks
 * that the widgets, the view model and the task queue agree. The fixture builds its view on first
 * use around the model it inherits, so a test can set grades and settings before a widget exists.
 * File intake goes on after the call that starts it, so its results are awaited with settle,
 * finished or QTest::qWaitFor before they are checked. Tests that depend on geometry, focus or a
 * sheet show the window first.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>

#include "batch/ExportCoordinator.h"
#include "batch/FileQueue.h"
#include "core/mainwindow/ActionsTestSupport.h"
#include "core/mainwindow/MainWindowTestSupport.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/SuitabilityWarningSheetModel.h"
#include "mainwindow/views/DropZone.h"
#include "mainwindow/views/MainToolbar.h"
#include "mainwindow/views/MainView.h"
#include "mainwindow/views/MainWindowActions.h"
#include "mainwindow/views/QuickLookPanel.h"
#include "mainwindow/views/ResultsList.h"
#include "mainwindow/views/SuitabilityWarningSheet.h"
#include "mainwindow/views/TaskRowDelegate.h"
#include "preview/PreviewSaves.h"
#include "shell/AppCommands.h"
#include "shell/TaskPools.h"
#include "shell/views/MenuBuilder.h"
#include "support/PoolBlocker.h"
#include "support/ZerosZip.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

namespace {

// The view is a member of this class while the model and the queue come from the MainWindowFixture
// base. Members go before bases, so the view is destroyed while the base it was built on still
// stands.
class MainViewTest : public testing::Test, public MainWindowFixture {
protected:
    // Widgets need the application object first. This body runs after the MainWindowFixture
    // constructor but before view() can create the main view.
    MainViewTest() { plumet::test::ensureWidgetApplication(); }

    // Creates the view on the first call and returns the same one afterwards. The fixed size of
    // 940 by 600 keeps geometry comparable between runs, and a bare call is enough to attach a
    // view to the model.
    MainView& view() {
        if (!m_view) {
            m_view = std::make_unique<MainView>(model());
            m_view->resize(940, 600);
        }
        return *m_view;
    }
    // Sends the event straight to the view, with no platform drag behind it. The MIME data lives
    // on the stack, which is enough because sendEvent returns only after the view has handled the
    // event. A type other than DragEnter or Drop becomes a leave, which ignores the URLs.
    void drag(QEvent::Type type, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = view().rect().center();
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view(), &event);
            lastAccepted = event.isAccepted();
        } else if (type == QEvent::Drop) {
            QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view(), &event);
            lastAccepted = event.isAccepted();
        } else {
            QDragLeaveEvent event;
            QApplication::sendEvent(&view(), &event);
        }
    }

    // Whether the view accepted the latest enter or drop. A leave does not touch it, so read it
    // directly after the event in question.
    bool lastAccepted = false;

private:
    std::unique_ptr<MainView> m_view;
};

}  // namespace

// Walks one view through a cancelled drag, a real drop, a drag over a filled list and a drag
// without URLs. The order matters: the overlay's label depends on whether the queue already holds
// a task.
TEST_F(MainViewTest, ADragWithFilesShowsTheOverlayLabelledOnceTasksExist) {
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    DropTargetOverlay* overlay = view().dropOverlay();
    EXPECT_EQ(view().emptyState()->objectName(), u"DropZone"_s);
    EXPECT_EQ(view().emptyState()->selectFilesButton()->objectName(), u"SelectFilesButton"_s);
    EXPECT_TRUE(view().emptyState()->isVisible());

    drag(QEvent::DragEnter, {image(u"a.png"_s)});
    EXPECT_TRUE(lastAccepted);
    EXPECT_TRUE(model().isDragging());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->showsLabel()) << "no label over the empty state";
    // The two match only when the overlay sits at its parent's origin and is as large as the
    // results area. The hit test further down relies on this shared origin.
    EXPECT_EQ(overlay->geometry(), view().findChild<QWidget*>(u"ResultsArea"_s)->rect());
    drag(QEvent::DragLeave, {});
    EXPECT_FALSE(model().isDragging());
    // The model's flag falls at once but the overlay stays visible while it fades, so its end has
    // to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); })) << "fades out";

    // A drop is always accepted; its files become tasks and the list shows.
    drag(QEvent::DragEnter, {image(u"a.png"_s)});
    // Two files are dropped and one task is expected: the image becomes a task, the text file does
    // not.
    drag(QEvent::Drop, {image(u"a.png"_s), image(u"notes.txt"_s)});
    EXPECT_TRUE(lastAccepted);
    EXPECT_FALSE(model().isDragging());
    ASSERT_TRUE(settle([&] { return queue.tasks().size() == 1; }));
    EXPECT_TRUE(view().resultsList()->isVisible());
    EXPECT_FALSE(view().emptyState()->isVisible());

    drag(QEvent::DragEnter, {image(u"b.png"_s)});
    EXPECT_TRUE(overlay->showsLabel());
    // The label never takes the pointer: what lies under it is the list.
    const QRectF label = overlay->labelRect();
    // An empty rectangle would still have a centre, and the hit test below would then probe a
    // meaningless point.
    ASSERT_FALSE(label.isEmpty());
    QWidget* area = view().findChild<QWidget*>(u"ResultsArea"_s);
    // The label's centre is in overlay coordinates and can be used in the area because both start
    // at the same corner. childAt passes over widgets that are transparent for the mouse, so it
    // finds what a click there would reach.
    QWidget* under = area->childAt(label.center().toPoint());
    EXPECT_NE(under, overlay);
    EXPECT_TRUE(under == view().resultsList()->viewport() || view().resultsList()->isAncestorOf(under));

    // A drag without URLs is not taken.
    QMimeData text;
    text.setText(u"hello"_s);
    // Ends the previous drag first. Otherwise isDragging would still be true from it and say
    // nothing about the drag that follows.
    drag(QEvent::DragLeave, {});
    // Built by hand because drag() always puts a URL list into its data.
    QDragEnterEvent plain(view().rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &plain);
    EXPECT_FALSE(model().isDragging());
}

// A counter takes the place of the file dialog, so the click can be checked without opening one,
// and a handler connected twice would show up as 2.
TEST_F(MainViewTest, SelectFilesOpensThePanelOncePerPress) {
    int opened = 0;
    view().setSelectFilesAction([&opened] { ++opened; });
    view().show();
    QTest::mouseClick(view().emptyState()->selectFilesButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

// The row's buttons are painted by the delegate and are not widgets, so there is nothing to look
// up by name. The test repeats the delegate's layout for the row and clicks where the button must
// be.
TEST_F(MainViewTest, AHoveredRowsRemoveButtonTakesItsTaskOut) {
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    queue.addTasks({missing(u"first.png"_s), missing(u"second.png"_s)}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    ResultsList* list = view().resultsList();
    // The list becomes visible only once tasks exist, and a row's rectangle is of use only after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    const QModelIndex row = list->model()->index(1, 0);
    const QRect rect = list->visualRect(row);
    const auto task = queue.tasks().at(1);
    const TaskRowContent content = TaskRowContent::make(*task, false, {});
    // Rectangle, content and font must match what the list uses for this row, or the computed
    // button would lie beside the painted one.
    const auto layout = TaskRowDelegate::layout(rect, content, list->font(), QDateTime::currentDateTime());
    // A task that has not run offers a single button, so the first entry must be the one that
    // removes it.
    ASSERT_EQ(layout.buttons.size(), 1);
    const QPoint button = layout.buttons.first().second.center().toPoint();
    // The pointer moves there before the press, so that the row is hovered when the click arrives.
    QTest::mouseMove(list->viewport(), button);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    ASSERT_EQ(queue.tasks().size(), 1);
    EXPECT_EQ(queue.tasks().first()->fileName(), u"first.png"_s);
    EXPECT_TRUE(model().selection().isEmpty()) << "the button does not select its row";
}

// The model's selection may hold ids that have no row, while the list can only select rows it has.
// The test changes each side in turn and checks that such ids survive.
TEST_F(MainViewTest, SelectionFollowsTheModelBothWaysAndKeepsStaleIds) {
    view().show();
    queue.addTasks({missing(u"a.png"_s), missing(u"b.png"_s)}, ConversionSettings::defaults(), u"Balanced"_s,
                   false);
    ResultsList* list = view().resultsList();
    const QUuid stale = QUuid::createUuid();
    model().setSelection({stale, queue.tasks().at(1)->id()});
    // Two ids were set but only one belongs to a row, so the list selects row 1 alone.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().first().row(), 1);

    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    // A change made in the list replaces only the ids that have rows: {stale, second} becomes
    // {stale, first}, although the list was told to clear before selecting.
    EXPECT_EQ(model().selection(), (QSet<QUuid>{stale, queue.tasks().at(0)->id()}));
    EXPECT_TRUE(list->removeSelectedAction()->isEnabled());
    EXPECT_FALSE(list->revectorizeAction()->isEnabled()) << "nothing completed";

    // A task leaving the queue by other means leaves its id selected.
    const QUuid first = queue.tasks().at(0)->id();
    // The id is read before the removal, because afterwards position 0 belongs to the other task.
    queue.removeTask(queue.tasks().at(0));
    EXPECT_EQ(model().selection(), (QSet<QUuid>{stale, first}));
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    queue.addTasks({missing(u"c.png"_s)}, ConversionSettings::defaults(), u"Balanced"_s, false);
    // Setting the selection from the model replaces all of it, so the two ids without a row are
    // dropped here and the selection can end up empty below.
    model().setSelection({queue.tasks().at(0)->id()});

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Backspace);
    // The queue held b.png and c.png, and Backspace removed the selected b.png.
    EXPECT_EQ(queue.tasks().size(), 1);
    EXPECT_TRUE(model().selection().isEmpty());
    EXPECT_FALSE(list->removeSelectedAction()->isEnabled());
}

// The menu's Delete is the list's own action, so its enabled state has to follow both the
// selection and the focus. A second widget that can take the focus shows that a Delete key typed
// there leaves the queue alone.
TEST_F(MainViewTest, EditMenusDeleteRemovesTheSelectionWhileTheListHasTheFocus) {
    AppCommands commands({});
    QMenuBar* bar = MenuBuilder::install(&view(), commands);
    QStringList menus;
    for (QAction* menu : bar->actions()) menus.append(menu->text());
    EXPECT_EQ(menus, (QStringList{u"Plumet"_s, u"File"_s, u"Edit"_s, u"Help"_s}));
    QStringList items;
    // Each entry is joined to its shortcut by a tab, so one comparison covers the texts, the keys
    // and their order.
    for (QAction* item : view().editMenu()->actions())
        items.append(item->text() + u'\t' + item->shortcut().toString(QKeySequence::NativeText));
    EXPECT_EQ(items, (QStringList{u"Paste\tCtrl+V"_s, u"Delete\tDel"_s}));
    QAction* remove = view().editMenu()->actions().at(1);
    EXPECT_EQ(remove, view().resultsList()->deleteAction());

    auto* other = new QLineEdit;
    view().footerArea()->addWidget(other);
    view().show();
    view().activateWindow();
    // A widget reports focus only while its window is active, so every focus check below depends
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    queue.addTasks({missing(u"a.png"_s), missing(u"b.png"_s), missing(u"c.png"_s)},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    // A copy of the list with its shared pointers. The ids and the survivor can still be read from
    // it after tasks have left the queue.
    const QList<ProcessingTaskPtr> tasks = queue.tasks();
    ResultsList* list = view().resultsList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_FALSE(remove->isEnabled()) << "nothing selected";

    // The first and third of three tasks are chosen, so removal must cope with a gap and leave
    // exactly the middle one.
    model().setSelection({tasks.at(0)->id(), tasks.at(2)->id()});
    EXPECT_TRUE(remove->isEnabled());
    // Working the menu bar from the keyboard still means the list.
    bar->setFocus(Qt::MenuBarFocusReason);
    EXPECT_TRUE(remove->isEnabled());
    // Typing elsewhere: Delete is that widget's.
    other->setFocus();
    EXPECT_FALSE(remove->isEnabled());
    QTest::keyClick(other, Qt::Key_Delete);
    EXPECT_EQ(queue.tasks().size(), 3);

    list->setFocus();
    // A disabled action ignores trigger(), so without this check a failure to enable it would look
    // like a failure to remove.
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_EQ(queue.tasks(), QList<ProcessingTaskPtr>{tasks.at(1)});
    EXPECT_TRUE(model().selection().isEmpty());
    EXPECT_FALSE(remove->isEnabled());

    // The Delete key is the same command.
    model().setSelection({tasks.at(1)->id()});
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_TRUE(model().selection().isEmpty());
}

// Triggers the action directly and compares its shortcut separately, so the test does not depend
// on where the keyboard focus is.
TEST_F(MainViewTest, PasteTakesTheClipboardsFiles) {
    view().show();
    auto* data = new QMimeData;
    data->setUrls({image(u"pasted.png"_s)});
    // The clipboard takes ownership of the data, so it must not be deleted here or live on the
    // stack.
    QApplication::clipboard()->setMimeData(data);
    view().pasteAction()->trigger();
    EXPECT_TRUE(settle([&] { return queue.tasks().size() == 1; }));
    EXPECT_EQ(view().pasteAction()->shortcut(), QKeySequence(QKeySequence::Paste));
}

// Builds its own model and window in place of the fixture's, because the file queue must be wired
// into the services before the model is constructed.
TEST_F(MainViewTest, OpenedFilesWaitForTheFirstShowAndStillArriveWhileTheWindowIsClosed) {
    FileQueue files;
    MainViewModel::Services withQueue = services();
    // Showing the window is what leads to this call. It is declared after the file queue it refers
    // to, so the queue outlives the model and window that may use it.
    withQueue.markFileQueueReady = [&files] { files.markReady(); };
    MainViewModel main(settings.store(), queue, withQueue);
    MainView window(main);
    files.addFiles({image(u"a.png"_s), image(u"b.png"_s)});
    // Lets pending work run first. Without it the queue could be empty merely because nothing had
    // been handled yet.
    drain();
    EXPECT_TRUE(queue.tasks().isEmpty());
    window.show();
    ASSERT_TRUE(settle([&] { return queue.tasks().size() == 2; }));
    // Both files were added together before the show and must arrive as one batch, not one by one.
    EXPECT_EQ(expansions.size(), 1) << "one intake";

    window.close();
    // close() hides the window but the object lives on until the end of the test, so the third
    // file still finds its way into the queue.
    files.addFiles({image(u"c.png"_s)});
    EXPECT_TRUE(settle([&] { return queue.tasks().size() == 3; }));
}

TEST_F(MainViewTest, ARaisedSuitabilityFlagWithoutASheetStartsTheQueue) {
    grades.insert(u"poor.png"_s, Suitability::Grade::poor);
    // Called only to create the view, which must be attached to the model before the flag is
    // raised.
    view();
    ASSERT_TRUE(finished(model().addFiles({image(u"poor.png"_s)})));
    // With no sheet to ask the question, the flag is lowered again and the conversion goes ahead
    // instead of waiting for an answer.
    EXPECT_FALSE(model().showingSuitabilityWarning());
    EXPECT_TRUE(calledTimes(1));

    // With a sheet, the sheet is shown window-modal and the queue waits.
    scripted.calls.clear();
    // The recorded calls were cleared, so the empty list checked below speaks for the second
    // intake alone.
    int made = 0;
    view().setSuitabilitySheet([&made](MainView&) {
        ++made;
        return new QDialog;
    });
    view().show();
    ASSERT_TRUE(finished(model().addFiles({image(u"poor.png"_s)})));
    EXPECT_EQ(made, 1);
    ASSERT_NE(view().currentSheet(), nullptr);
    EXPECT_EQ(view().currentSheet()->windowModality(), Qt::WindowModal);
    drain();
    // After pending work has run there is still no conversion, so the queue is really held and not
    // just slow to start.
    EXPECT_TRUE(scripted.calls.isEmpty());
    view().currentSheet()->reject();
}

// Goes through the sheet's life: one poor image, two more while it is open, one removed from
// outside, the rest skipped, and finally a second sheet that loses its only image.
TEST_F(MainViewTest, TheSuitabilitySheetFollowsTheWindowsListOfPoorImages) {
    for (const QString& name : {u"p1.png"_s, u"p2.png"_s, u"p3.png"_s})
        grades.insert(name, Suitability::Grade::poor);
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    ExportCoordinator coordinator({&queue, nullptr, nullptr, &settings.store()});
    ScriptedBookmarks bookmarks(settings.store());
    // Installing the window's actions is what supplies the sheet here, as this test sets none
    // itself.
    MainWindowActions::install(view(), {&coordinator, &bookmarks, [] { return false; }});
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // Asks the view anew on each call, because the sheet comes and goes. The cast gives null when
    // there is no sheet or a different dialog is up, so title() may be used only after a sheet has
    // been found.
    const auto sheet = [&] { return qobject_cast<SuitabilityWarningSheet*>(view().currentSheet()); };
    const auto title = [&] { return sheet()->findChild<QLabel*>(u"Title"_s)->text(); };

    ASSERT_TRUE(finished(model().addFiles({image(u"p1.png"_s)})));
    ASSERT_TRUE(settle([&] { return sheet() != nullptr; }));
    EXPECT_EQ(title(), u"This image won't trace well"_s);

    // A second drop while the sheet is up: its poor image shows on it.
    ASSERT_TRUE(finished(model().addFiles({image(u"p2.png"_s), image(u"p3.png"_s)})));
    ASSERT_EQ(sheet()->model().tasks().size(), 3);
    EXPECT_EQ(title(), u"Some of these images won't trace well"_s);
    // Three images with two labels each make six, so the list has been rebuilt for the new images.
    EXPECT_EQ(sheet()->listArea()->widget()->findChildren<QLabel*>().size(), 6);

    // One removed meanwhile leaves it; "Skip These" removes only what it shows.
    queue.removeTask(queue.tasks()[1]);
    // Three listed images less the one removed from the queue leave two, and the skip button then
    // has to take out both.
    ASSERT_EQ(sheet()->model().tasks().size(), 2);
    QTest::mouseClick(sheet()->skipButton(), Qt::LeftButton);
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_FALSE(model().showingSuitabilityWarning());

    // Every listed image gone: nothing is left to ask about.
    ASSERT_TRUE(settle([&] { return view().currentSheet() == nullptr; }));
    // The old sheet had to be gone before this intake. Otherwise the next wait would be met by the
    // old sheet instead of a new one.
    ASSERT_TRUE(finished(model().addFiles({image(u"p1.png"_s)})));
    ASSERT_TRUE(settle([&] { return sheet() != nullptr; }));
    queue.clearAll();
    EXPECT_FALSE(model().showingSuitabilityWarning());
    ASSERT_TRUE(settle([&] { return view().currentSheet() == nullptr; }));
}

// Only one sheet is up at a time. The alert is created while another dialog is open, stays hidden,
// and takes its place once that dialog is finished.
TEST_F(MainViewTest, ASaveErrorWaitsForTheSheetBeforeIt) {
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // A guarded pointer, which turns null if the dialog is deleted elsewhere.
    QPointer<QDialog> first = new QDialog;
    view().presentSheet(first);
    ASSERT_EQ(view().currentSheet(), first);
    view().resultsList()->showSaveError(u"The disk is full."_s);
    // Gives the alert the chance to appear too early, so that finding it hidden below means
    // something.
    drain();
    auto* alert = view().findChild<QMessageBox*>(u"SaveErrorAlert"_s);
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(view().currentSheet(), first);
    first->reject();
    ASSERT_TRUE(settle([&] { return view().currentSheet() == alert; }));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Save Error"_s);
    EXPECT_EQ(alert->text(), u"The disk is full."_s);
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(settle([&] { return view().currentSheet() == nullptr; }));
}

// A save from a preview window that has closed meanwhile is told in this
// window, and a long file name wraps instead of widening the alert.
TEST_F(MainViewTest, ASaveFromAClosedPreviewThatFailedIsTold) {
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    // 251 letters and the four of ".svg" make 255 characters without a space, so ordinary word
    // wrapping finds no place to break the name.
    const QString name = QString(251, u'n') + u".svg"_s;
    const QString message = PreviewSaves::failureText(name, u"No space left on device"_s);
    emit PreviewSaves::of(queue).failedUnseen(message);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(settle([&] {
        // The alert is looked up in every round because it need not exist yet, and the pointer
        // found last is used after the wait.
        alert = view().findChild<QMessageBox*>(u"SaveErrorAlert"_s);
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->windowTitle(), u"Save Error"_s);
    // U+200B is a zero-width space, an invisible place where a line may break. It is taken out of
    // a copy of the text before the comparison.
    EXPECT_EQ(alert->text().remove(QChar(0x200B)), message);
    EXPECT_LT(alert->width(), 900);
    // This is the object name Qt itself gives to the text label of a message box.
    const auto* label = alert->findChild<QLabel*>(u"qt_msgbox_label"_s);
    ASSERT_NE(label, nullptr);
    // Every line fits: nothing is cut off at the right.
    EXPECT_LE(label->minimumSizeHint().width(), label->width());
    alert->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(settle([&] { return view().currentSheet() == nullptr; }));
}

TEST_F(MainViewTest, QuickLookShowsTheFileUntilClosedAndThenForgetsIt) {
    const QString path = dir.filePath(u"look.svg"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A red rectangle that fills a 20 by 10 view box, so each red pixel in the panel belongs to
    // the drawing and its shape is known to be 2:1.
    file.write(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\" "
        "fill=\"#c00\"/></svg>");
    file.close();
    view().show();
    ResultsList* list = view().resultsList();
    QuickLookPanel* panel = list->quickLookPanel();
    {
        // The document is prepared off the GUI thread: the panel opens at
        // once and shows it when it is ready.
        PoolBlocker busy(TaskPools::userInitiated());
        // The pool is kept busy until the end of this block, so the document cannot become ready
        // and the waiting state can be observed reliably.
        list->setQuickLookURL(QUrl::fromLocalFile(path));
        EXPECT_TRUE(panel->isVisible());
        QTest::qWait(50);
        EXPECT_FALSE(panel->hasDocument());
        // Meanwhile it shows that it is at work.
        const auto* spinner = panel->findChild<QWidget*>(u"QuickLookBusy"_s);
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isVisible());
    }
    EXPECT_FALSE(panel->isModal());
    ASSERT_TRUE(settle([&] { return panel->hasDocument(); }));
    EXPECT_FALSE(panel->findChild<QWidget*>(u"QuickLookBusy"_s)->isVisible());

    // Drawn to fit, keeping its 2:1 shape.
    panel->resize(224, 224);
    // At 224 pixels wide a 2:1 drawing is at most 112 high, so when centred it reaches no higher
    // than y = 56. The middle must therefore be red, and y = 40 must not be.
    const QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(112, 112), QColor(0xcc, 0, 0));
    EXPECT_NE(shot.pixelColor(112, 40), QColor(0xcc, 0, 0));

    panel->close();
    // Closing the panel itself has to clear the URL in the list as well as in the panel.
    EXPECT_FALSE(list->quickLookURL());
    EXPECT_FALSE(panel->url());
}

// A big archive being unpacked: the toolbar's centre shows how far it has
// come and a Cancel button, which stops it; nothing of it is added.
TEST_F(MainViewTest, TheToolbarShowsALongExpansionAndItsCancelStopsIt) {
    ExportCoordinator coordinator{ExportCoordinator::Services{&queue, nullptr, nullptr, &settings.store()}};
    ScriptedBookmarks bookmarks{settings.store()};
    MainWindowActions::install(view(), {&coordinator, &bookmarks, [] { return false; }});
    const QString archive = dir.filePath(u"photos.zip"_s);
    // 64 shifted left by 20 is 67,108,864 bytes, and zeros compress so well that the archive stays
    // small.
    ASSERT_TRUE(test_support::writeZerosZip(archive, {"big.png"}, qint64(64) << 20));
    // Held past 41 %: the bar, in thousandths, then shows more than 400.
    holdExpansionPast(0.41);
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    auto* bar = view().toolbarArea()->findChild<QProgressBar*>(u"ExpansionProgress"_s);
    auto* cancel = view().toolbarArea()->findChild<QToolButton*>(u"CancelExpansion"_s);
    auto* batch = view().toolbarArea()->findChild<QProgressBar*>(u"BatchProgress"_s);
    auto* label = view().toolbarArea()->findChild<QLabel*>(u"ExpansionLabel"_s);
    // All four widgets exist from the start and are merely hidden, so the pointers stay good for
    // the whole test.
    ASSERT_TRUE(bar && cancel && batch && label);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(label->isVisible());

    // The future is kept because the intake is still running when Cancel is pressed, and its end
    // is awaited later.
    const QFuture<void> intake = model().addFiles({QUrl::fromLocalFile(archive)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->value() > 400; }));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), u"Cancel"_s);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), u"Adding files\u2026"_s);
    EXPECT_FALSE(batch->isVisible());
    plumet::test::saveShot(view(), u"main-expansion-progress.png"_s);

    // Cancel comes before the release. The other way round, the expansion could finish and add its
    // file before the click arrived.
    QTest::mouseClick(cancel, Qt::LeftButton);
    releaseExpansion();
    ASSERT_TRUE(finished(intake));
    EXPECT_FALSE(model().isExpanding());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !bar->isVisible() && !cancel->isVisible() && !label->isVisible(); }));
    EXPECT_TRUE(queue.tasks().isEmpty());
    // Checked only after the intake has ended: a cancelled expansion must leave no partly unpacked
    // file behind.
    EXPECT_TRUE(QDir(extractionFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
